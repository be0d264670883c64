// The page and its fragments: seven named templates ("page", "project-list",
// "secret-area", "secret-rows", "secret-row", "edit-row", "reveal-value"),
// each a mustache file compiled into the program (template.hpp reads the
// subset they use). A template includes another with "{{> name}}";
// inclusions are resolved once at load, so rendering never looks a template
// up. Every inserted value is escaped for HTML. Load once, then Render from
// any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "web/template.hpp"

namespace sv::web {

class Pages {
 public:
  // Fails with "TEMPLATE: REASON" when a template is missing or does not parse.
  static Result<Pages> Load();
  // The named template rendered with data; fails with the engine's message.
  Result<std::string> Render(std::string_view name, const TemplateData& data) const;

 private:
  std::map<std::string, Template, std::less<>> parsed_;  // inclusions resolved
};

// A key as a CSS identifier, for the id selectors of hx-target: a dot (or
// any other punctuation) would otherwise start a class selector.
std::string CssIdent(std::string_view key);

}  // namespace sv::web
