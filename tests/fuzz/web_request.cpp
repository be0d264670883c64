// The web manager's reading of a request line and its headers: routing,
// percent-decoding, the token and cookie check, and the template engine on
// untrusted text. Input: method, target and Cookie header on three lines,
// the rest as a template. Nothing crashes, only a GET trades the token,
// nothing passes without the session cookie, and escaped text never holds
// markup.
#include "fuzz/fuzz_input.hpp"
#include "web/access.hpp"
#include "web/router.hpp"
#include "web/template.hpp"

namespace {

std::string Line(std::string& rest) {
  size_t nl = rest.find('\n');
  std::string line = rest.substr(0, nl);
  rest = nl == std::string::npos ? "" : rest.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sv::web;
  std::string rest = sv::fuzz::Text(data, size);
  std::string method = Line(rest), target = Line(rest), cookie = Line(rest);
  std::string path = target.substr(0, target.find('?'));
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);

  Routed routed = Match(method, path);
  if (routed.route && routed.status != 200) sv::fuzz::Broken("a matched route with a refusal status");
  if (!routed.route && routed.status != 404 && routed.status != 405) sv::fuzz::Broken("odd status");
  if (method == "HEAD" && Match("GET", path).route != routed.route) sv::fuzz::Broken("HEAD differs from GET");

  // The token is traded only by a GET, and a cookie that is not the
  // session's own never passes.
  Access access = CheckAccess(method, query, cookie, "0123abcd", "4567cdef", 7777);
  if (access == Access::kExchange && method != "GET") sv::fuzz::Broken("a token traded by another method");
  if (access == Access::kAllowed && cookie.find("4567cdef") == std::string::npos) {
    sv::fuzz::Broken("allowed without the session cookie");
  }

  std::string escaped;
  AppendHtmlEscaped(target, &escaped);
  if (escaped.find_first_of("<>\"'") != std::string::npos) sv::fuzz::Broken("markup survives escaping");
  if (auto tmpl = Template::Parse(rest); tmpl) {
    TemplateData record;
    record.set("Key", TemplateData(target));
    TemplateData list(TemplateData::type::list);
    list.push_back(record);
    record.set("Secrets", list);
    std::string out;
    tmpl->Render(record, &out);
  }
  return 0;
}
