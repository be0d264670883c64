/*
 * Tests the template engine: parsing with line-numbered errors, sections that repeat over lists,
 * inverted sections that show on empty or missing values, name lookup that reaches outer contexts,
 * and HTML escaping of each inserted value. Two helpers parse and render a text, and build a
 * project with a list of secret rows.
 */
#include "web/template.hpp"

#include <gtest/gtest.h>

namespace sv::web {
namespace {

// A parse failure is recorded as a test failure, and the empty string returned then makes the
// caller's comparison fail too.
std::string Render(std::string_view text, const TemplateData& data) {
  auto t = Template::Parse(text);
  EXPECT_TRUE(t) << t.error().Text();
  std::string out;
  if (t) t->Render(data, &out);
  return out;
}

// Builds {Project: "app", Secrets: [{Key: k}, ...]}, so {{Project}} inside a Secrets row can only
// be found by looking outward.
TemplateData Area(std::vector<std::string> keys) {
  TemplateData rows(TemplateData::type::list);
  for (auto& k : keys) {
    TemplateData row;
    row.set("Key", k);
    rows.push_back(row);
  }
  TemplateData area;
  area.set("Project", "app");
  area.set("Secrets", rows);
  return area;
}

TEST(Template, SectionsIterateAndLookOutwardsForNames) {
  const char* text =
      "<ul>\n"
      "  {{#Secrets}}\n"
      "  <li>{{Project}}/{{Key}}</li>\n"
      "  {{/Secrets}}\n"
      "  {{^Secrets}}\n"
      "  <li>none</li>\n"
      "  {{/Secrets}}\n"
      "</ul>\n";
  // Lines holding only a section tag leave no blank line in the output.
  EXPECT_EQ(Render(text, Area({"A", "B"})), "<ul>\n  <li>app/A</li>\n  <li>app/B</li>\n</ul>\n");
  EXPECT_EQ(Render(text, Area({})), "<ul>\n  <li>none</li>\n</ul>\n");
  // A missing name renders as nothing and makes an inverted section show.
  EXPECT_EQ(Render("{{^Missing}}no{{/Missing}}{{Missing}}", TemplateData()), "no");

  TemplateData names(TemplateData::type::list);
  names.push_back(TemplateData("a<b"));
  names.push_back(TemplateData("c"));
  TemplateData page;
  page.set("Projects", names);
  // {{.}} names the current list item itself, and it is escaped like any other value.
  EXPECT_EQ(Render("{{#Projects}}[{{.}}]{{/Projects}}", page), "[a&lt;b][c]");
}

TEST(Template, EscapesForElementsAndQuotedAttributes) {
  TemplateData d;
  d.set("V", "<a href=\"x\">&'</a>");
  // Spaces inside the braces are ignored, and the same escaping serves both element text and
  // quoted attributes.
  EXPECT_EQ(Render("<p title=\"{{V}}\">{{ V }}</p>", d),
            "<p title=\"&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;\">"
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;</p>");
  d.set("V", "{{V}}");  // data is never read as a template
  EXPECT_EQ(Render("{{V}}", d), "{{V}}");
}

// Each error names the 1-based line of the problem, and an unmatched closing tag is reported with
// its own name.
TEST(Template, RefusesBrokenTemplatesWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a\n{{b", "line 2: unclosed tag"},
      {"{{#a}}x", "line 1: section a is not closed"},
      {"x\n\n{{/a}}", "line 3: unexpected {{/a}}"},
      {"{{#a}}{{/b}}", "line 1: unexpected {{/b}}"},
      {"{{}}", "line 1: empty tag"},
  };
  for (const auto& c : cases) {
    auto t = Template::Parse(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace sv::web
