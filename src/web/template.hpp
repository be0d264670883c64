// A small logic-less template engine for the page: the subset of mustache
// the templates use, parsed once into a tree that any number of threads may
// render at the same time. Tags: {{name}} (HTML-escaped), {{.}} (the
// current item), {{#name}}…{{/name}} (once per list item, or once for a
// non-empty text), {{^name}}…{{/name}} (only for a missing name, an empty
// list or an empty text). A name is looked up in the innermost record that
// has it, outwards. A section tag alone on its line takes the line with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace sv::web {

// What a template reads: a text, a list, or a record of named values.
class TemplateData {
 public:
  enum class type { text, list, record };
  TemplateData() = default;
  explicit TemplateData(type t) : type_(t) {}
  TemplateData(std::string text) : type_(type::text), text_(std::move(text)) {}  // NOLINT: a text is data
  TemplateData(const char* text) : TemplateData(std::string(text)) {}               // NOLINT

  void set(std::string name, TemplateData value);
  void push_back(TemplateData item) { items_.push_back(std::move(item)); }

  // The named field of a record, or null.
  const TemplateData* Find(std::string_view name) const;
  type kind() const { return type_; }
  const std::string& text() const { return text_; }
  const std::vector<TemplateData>& items() const { return items_; }

 private:
  type type_ = type::record;
  std::string text_;
  std::vector<TemplateData> items_;
  std::vector<std::pair<std::string, TemplateData>> fields_;
};

class Template {
 public:
  // Fails with "line N: REASON" for an unclosed tag or an unmatched section.
  static Result<Template> Parse(std::string_view text);
  void Render(const TemplateData& data, std::string* out) const;

  struct Node;

 private:
  static void Run(const std::vector<Node>& nodes, std::vector<const TemplateData*>& stack,
                  std::string* out);
  std::shared_ptr<const std::vector<Node>> nodes_;
};

// Escapes text for an HTML element or a quoted attribute value.
void AppendHtmlEscaped(std::string_view text, std::string* out);

}  // namespace sv::web
