/*
 * Parses a brace-tag template into a tree once, then renders that tree against nested
 * TemplateData. Parse scans for {{…}} tags and keeps a stack of open sections, each with the
 * offset of its opening tag for error messages. Text and variable tags become leaves of the
 * innermost section, and a closing tag folds that section into its parent. Render walks the tree
 * with a stack of data scopes and resolves names from the innermost scope outward. Variables print
 * only text values, HTML-escaped. Sections repeat per list item or enter a single value; inverted
 * sections render only when the value is missing or empty.
 */
#include "web/template.hpp"

namespace sv::web {

struct Template::Node {
  enum class Kind { kText, kVariable, kSection, kInverted } kind = Kind::kText;
  std::string text;  // the literal text, or the name
  // Filled only for section and inverted nodes; text and variable nodes are always created with
  // none.
  std::vector<Node> children;
};

namespace {

using Node = Template::Node;
using Stack = std::vector<const TemplateData*>;

// Only spaces and tabs count as blank, and an empty view is blank too.
bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Gives the 1-based line of offset at by counting the newlines before it, for error messages.
int LineOf(std::string_view text, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

}  // namespace

// Replaces a field of the same name in place, keeping its position; otherwise appends it. Because
// of this, Find's linear search meets at most one entry per name.
void TemplateData::set(std::string name, TemplateData value) {
  for (auto& [n, v] : fields_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  fields_.emplace_back(std::move(name), std::move(value));
}

const TemplateData* TemplateData::Find(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (n == name) return &v;
  }
  return nullptr;
}

Result<Template> Template::Parse(std::string_view text) {
  // Open sections, innermost last; the root is the bottom entry.
  std::vector<std::pair<Node, size_t>> open;
  // The root is a nameless section at offset 0. It is never closed, so a closing tag that would
  // pop it is refused.
  open.push_back({Node{Node::Kind::kSection, "", {}}, 0});
  size_t at = 0;
  while (at < text.size()) {
    size_t tag = text.find("{{", at);
    std::string_view literal = text.substr(at, tag == std::string_view::npos ? tag : tag - at);
    if (tag == std::string_view::npos) {
      open.back().first.children.push_back({Node::Kind::kText, std::string(literal), {}});
      break;
    }
    size_t close = text.find("}}", tag + 2);
    if (close == std::string_view::npos) {
      return Fail("line " + std::to_string(LineOf(text, tag)) + ": unclosed tag");
    }
    std::string_view inner = text.substr(tag + 2, close - tag - 2);
    char sigil = inner.empty() ? 0 : inner[0];
    bool section_tag = sigil == '#' || sigil == '^' || sigil == '/';
    std::string_view name = section_tag ? inner.substr(1) : inner;
    size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    // Only spaces are trimmed: "{{ name }}" gives "name", while "{{# }}" leaves nothing and fails
    // as an empty tag.
    name = b == std::string_view::npos ? std::string_view() : name.substr(b, e - b + 1);
    if (name.empty()) return Fail("line " + std::to_string(LineOf(text, tag)) + ": empty tag");
    at = close + 2;
    // A section tag alone on its line leaves no blank line behind.
    if (section_tag) {
      size_t literal_begin = tag - literal.size();
      // The tag == 0 check keeps tag - 1 from wrapping around.
      size_t nl = tag == 0 ? std::string_view::npos : text.rfind('\n', tag - 1);
      size_t line_begin = nl == std::string_view::npos ? 0 : nl + 1;
      size_t line_end = text.find('\n', at);
      std::string_view after = text.substr(at, line_end == std::string_view::npos ? line_end : line_end - at);
      // line_begin >= literal_begin means no earlier tag sits on this line. For "a\n  {{#x}}\nb",
      // line_begin is 2, so the literal "a\n  " shrinks to "a\n" and at jumps past the newline to
      // "b".
      if (line_begin >= literal_begin && IsBlank(text.substr(line_begin, tag - line_begin)) && IsBlank(after)) {
        literal.remove_suffix(tag - line_begin);
        at = line_end == std::string_view::npos ? text.size() : line_end + 1;
      }
    }
    if (!literal.empty()) {
      open.back().first.children.push_back({Node::Kind::kText, std::string(literal), {}});
    }
    if (sigil == '#' || sigil == '^') {
      open.push_back({Node{sigil == '#' ? Node::Kind::kSection : Node::Kind::kInverted,
                           std::string(name), {}},
                      tag});
    } else if (sigil == '/') {
      // A closing name must equal the innermost open section; otherwise, or with only the root
      // open, parsing fails.
      if (open.size() == 1 || open.back().first.text != name) {
        return Fail("line " + std::to_string(LineOf(text, tag)) + ": unexpected {{/" + std::string(name) + "}}");
      }
      Node done = std::move(open.back().first);
      open.pop_back();
      open.back().first.children.push_back(std::move(done));
    } else {
      open.back().first.children.push_back({Node::Kind::kVariable, std::string(name), {}});
    }
  }
  // Reports the innermost unclosed section, at the line of its opening tag.
  if (open.size() > 1) {
    return Fail("line " + std::to_string(LineOf(text, open.back().second)) + ": section " +
                open.back().first.text + " is not closed");
  }
  Template t;
  t.nodes_ = std::make_shared<const std::vector<Node>>(std::move(open.back().first.children));
  return t;
}

namespace {

const TemplateData* Lookup(const Stack& stack, std::string_view name) {
  // "." names the innermost scope itself, such as the current list item.
  if (name == ".") return stack.back();
  // Searches from the innermost scope outward, so an inner field hides an outer one of the same
  // name.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (const TemplateData* found = (*it)->Find(name)) return found;
  }
  return nullptr;
}

}  // namespace

void AppendHtmlEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&#39;"; break;
      default: *out += c;
    }
  }
}

void Template::Render(const TemplateData& data, std::string* out) const {
  Stack stack{&data};
  Run(*nodes_, stack, out);
}

void Template::Run(const std::vector<Node>& nodes, std::vector<const TemplateData*>& stack,
                   std::string* out) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::kText:
        *out += node.text;
        break;
      case Node::Kind::kVariable:
        // A missing name or a value that is not text prints nothing.
        if (const TemplateData* v = Lookup(stack, node.text); v && v->kind() == TemplateData::type::text) {
          AppendHtmlEscaped(v->text(), out);
        }
        break;
      case Node::Kind::kSection:
      case Node::Kind::kInverted: {
        const TemplateData* v = Lookup(stack, node.text);
        // Missing, an empty list or empty text count as empty; any other kind counts as non-empty.
        bool empty = !v || (v->kind() == TemplateData::type::list && v->items().empty()) ||
                     (v->kind() == TemplateData::type::text && v->text().empty());
        if (node.kind == Node::Kind::kInverted) {
          if (empty) Run(node.children, stack, out);
        } else if (!empty && v->kind() == TemplateData::type::list) {
          for (const TemplateData& item : v->items()) {
            // Each item becomes the innermost scope, and the pop puts the stack back to its depth
            // before the section.
            stack.push_back(&item);
            Run(node.children, stack, out);
            stack.pop_back();
          }
        } else if (!empty) {
          stack.push_back(v);
          Run(node.children, stack, out);
          stack.pop_back();
        }
        break;
      }
    }
  }
}

}  // namespace sv::web
