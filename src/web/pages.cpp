/*
 * Builds the named templates from files compiled into the program and renders them. Load expands
 * each name in kNames by splicing in its included templates recursively, then parses the result
 * once and keeps it in parsed_. Render only looks that up and fills it. CssIdent escapes keys for
 * use in selectors.
 */
#include "web/pages.hpp"

#include <array>
#include <cstdio>

#include "web/assets.hpp"

namespace sv::web {
namespace {

constexpr std::array kNames = {"page",      "project-list", "secret-area", "secret-rows",
                               "secret-row", "edit-row",     "reveal-value"};

Result<std::string> Source(std::string_view name) {
  auto text = Asset("templates/" + std::string(name) + ".html");
  if (!text) return Fail(std::string(name) + ": no such template");
  return std::string(*text);
}

// Replaces each "{{> NAME}}" with that template's text, itself expanded.
Result<std::string> Expand(std::string_view name, int depth) {
  // An inclusion chain deeper than eight levels is taken for a loop: "a" including "b" including
  // "a" fails once depth reaches 9.
  if (depth > 8) return Fail(std::string(name) + ": templates include each other in a loop");
  SV_ASSIGN(std::string text, Source(name));
  std::string out;
  size_t at = 0;
  while (true) {
    size_t open = text.find("{{>", at);
    if (open == std::string::npos) break;
    size_t close = text.find("}}", open);
    if (close == std::string::npos) return Fail(std::string(name) + ": unclosed inclusion");
    std::string inner = text.substr(open + 3, close - open - 3);
    size_t b = inner.find_first_not_of(' '), e = inner.find_last_not_of(' ');
    // Blanks around the name are dropped, so "{{> secret-row }}" includes "secret-row".
    std::string included = b == std::string::npos ? "" : inner.substr(b, e - b + 1);
    auto expanded = Expand(included, depth + 1);
    if (!expanded) return Wrap(std::string(name), expanded.error());
    out.append(text, at, open - at);
    out += *expanded;
    at = close + 2;
  }
  out.append(text, at);
  return out;
}

}  // namespace

Result<Pages> Pages::Load() {
  Pages pages;
  for (const char* name : kNames) {
    SV_ASSIGN(std::string text, Expand(name, 0));
    auto parsed = Template::Parse(text);
    if (!parsed) return Wrap(name, parsed.error());
    pages.parsed_.emplace(name, std::move(*parsed));
  }
  return pages;
}

Result<std::string> Pages::Render(std::string_view name, const TemplateData& data) const {
  auto it = parsed_.find(name);
  if (it == parsed_.end()) return Fail("template " + std::string(name) + " is not defined");
  std::string out;
  // 16 KiB is reserved up front, so a render up to that size appends without regrowing the string.
  out.reserve(16 << 10);
  it->second.Render(data, &out);
  return out;
}

std::string CssIdent(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c >= 0x80;
    if (plain) {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      // Control bytes become a hex escape ended by a space, so the next character is not read as
      // more hex: a tab (0x09) turns into "\9 ".
      std::snprintf(buf, sizeof buf, "\\%x ", c);
      out += buf;
    } else {
      // Other ASCII punctuation gets a backslash in front: the key "A.B" becomes "A\.B".
      out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace sv::web
