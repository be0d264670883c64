/*
 * Sends one HTTP or HTTPS request through a libcurl loaded at run time and returns the whole
 * answer. NewHttpRequest only checks that a web address parses. SendHttp refuses other schemes and
 * header values holding line breaks, then sets up a fresh easy handle with a header list, and
 * Collect gathers the body into a Sink capped at kMaxBody. The deleters free the handle and the
 * list on every return, and each error starts with the method and the quoted URL.
 */
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/curl_library.hpp"
#include "platform/env.hpp"
#include "platform/http.hpp"

namespace sv::platform {
namespace {

// An answer larger than this is refused rather than held in memory; a
// vault file is a small fraction of it.
constexpr size_t kMaxBody = 64u << 20;

// "scheme" of "scheme:rest" in lower case, or "" when the text has none.
std::string SchemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// "Get", "Put": the method as error messages show it.
std::string MethodTitle(const std::string& method) {
  std::string out;
  for (size_t i = 0; i < method.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(method[i]);
    out += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

std::string Quoted(const std::string& url) { return "\"" + url + "\""; }

bool HasLineBreakOrNul(const std::string& text) {
  // The explicit length keeps the NUL in the set; a plain "\r\n\0" literal would stop at it.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Hosts that are never reached through a proxy, besides those the
// environment names: the loopback interface is always spoken to directly.
std::string NoProxyList() {
  std::string list;
  if (auto v = Getenv("no_proxy"); v && !v->empty()) {
    list = *v;
  } else if (auto w = Getenv("NO_PROXY"); w && !w->empty()) {
    list = *w;
  }
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  return list + "localhost,127.0.0.1,::1";
}

struct Sink {
  std::string body;
  bool too_large = false;
};

// libcurl calls this for each received piece of size * count bytes; a piece that would take the
// total past kMaxBody is dropped whole and flags the sink.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > kMaxBody) {
    sink->too_large = true;
    return 0;  // makes libcurl end the transfer
  }
  sink->body.append(data, n);
  return n;
}

struct EasyDeleter {
  const CurlLibrary* api;
  void operator()(CURL* h) const { api->easy_cleanup(h); }
};
struct ListDeleter {
  const CurlLibrary* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};

}  // namespace

Result<HttpRequest> NewHttpRequest(std::string method, std::string url, std::string body) {
  // The address is parsed only to reject a malformed one early, and the parsed handle is freed at
  // once; other schemes pass through so that SendHttp reports them.
  if (IsWebScheme(SchemeOf(url))) {
    SV_ASSIGN(const CurlLibrary* api, Curl());
    CURLU* parsed = api->url();
    if (!parsed) return Fail("parse " + Quoted(url) + ": out of memory");
    CURLUcode rc = api->url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    api->url_cleanup(parsed);
    if (rc != CURLUE_OK) return Fail("parse " + Quoted(url) + ": " + api->url_strerror(rc));
  }
  HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.body = std::move(body);
  return req;
}

Result<HttpResponse> SendHttp(const HttpRequest& request, std::chrono::milliseconds limit) {
  const std::string context = MethodTitle(request.method) + " " + Quoted(request.url);
  const std::string scheme = SchemeOf(request.url);
  if (!IsWebScheme(scheme)) {
    return Fail(context + ": unsupported protocol scheme " + Quoted(scheme));
  }
  // Checked before libcurl is loaded: a line break in a name or value would end the header line
  // and start another one in the request.
  for (const auto& [name, value] : request.headers) {
    if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) {
      return Fail(context + ": invalid header field value for " + Quoted(name));
    }
  }

  auto loaded = Curl();
  if (!loaded) return Wrap(context, loaded.error());
  const CurlLibrary* api = *loaded;
  std::unique_ptr<CURL, EasyDeleter> easy(api->easy_init(), EasyDeleter{api});
  if (!easy) return Fail(context + ": cannot create HTTP client");
  CURL* h = easy.get();

  curl_slist* raw_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* next = api->slist_append(raw_list, line.c_str());
    if (!next) {
      api->slist_free_all(raw_list);
      return Fail(context + ": out of memory");
    }
    raw_list = next;
  }
  // No "Expect: 100-continue" round trip before a body.
  if (curl_slist* next = api->slist_append(raw_list, "Expect:")) raw_list = next;
  // libcurl reads this list during easy_perform, so it is freed only when the function returns.
  std::unique_ptr<curl_slist, ListDeleter> headers(raw_list, ListDeleter{api});

  Sink sink;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string no_proxy = NoProxyList();
  api->easy_setopt(h, CURLOPT_URL, request.url.c_str());
  api->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as its own 3xx status; VERIFYHOST 2 requires the certificate to name the
  // host; NOSIGNAL keeps libcurl's timeout from relying on signals, which threaded use needs;
  // FORBID_REUSE closes the connection after this transfer.
  api->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  api->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  api->easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  api->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  api->easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  api->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  api->easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  api->easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  if (request.method == "GET") {
    api->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    api->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // A non-GET request always carries a body, of length zero when body is empty; libcurl reads the
  // bytes from request.body during the transfer, and the explicit size lets bytes after a NUL
  // through.
  if (!request.body.empty() || request.method != "GET") {
    api->easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    api->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  CURLcode rc = api->easy_perform(h);
  // Checked before rc: the aborted write makes easy_perform fail with a write error, and the size
  // is the reason worth reporting.
  if (sink.too_large) return Fail(context + ": response body too large");
  if (rc != CURLE_OK) {
    // errbuf holds libcurl's detailed message when it wrote one; the generic text for rc is the
    // fallback.
    std::string reason = errbuf[0] ? errbuf : api->easy_strerror(rc);
    return Fail(context + ": " + reason);
  }
  long status = 0;
  // Any status, 404 or 500 included, is returned as a success for the caller to judge.
  api->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse response;
  response.status = static_cast<int>(status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace sv::platform
