// The web manager's reading of a request line and its headers: routing,
// percent-decoding, the token and cookie check, the redirect that drops the
// token, and the template engine on untrusted text. Input: method, target
// and Cookie header on three lines, the rest as a template. Nothing
// crashes, the redirect never keeps a token, and escaped text never holds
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

  std::ignore = CheckAccess(method, query, cookie, "0123abcd", 7777);
  std::string redirect = WithoutToken(path, query);
  std::string kept = redirect.substr(redirect.find('?') == std::string::npos ? redirect.size() : redirect.find('?') + 1);
  for (size_t at = 0; at <= kept.size();) {
    size_t amp = kept.find('&', at);
    std::string pair = kept.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    if (pair.substr(0, pair.find('=')) == "token") sv::fuzz::Broken("the redirect keeps a token");
    if (amp == std::string::npos) break;
    at = amp + 1;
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
