/*
 * Tests the page set that ships with the server: every template loads, rendering escapes each
 * inserted value, and CssIdent escapes names so they can be used in CSS selectors.
 */
#include "web/pages.hpp"

#include <gtest/gtest.h>

namespace sv::web {
namespace {

TEST(Pages, EveryTemplateLoadsAndEscapesWhatItInserts) {
  auto pages = Pages::Load();
  ASSERT_TRUE(pages) << pages.error().Text();
  TemplateData data;
  data.set("Project", "app");
  data.set("Key", "K");
  data.set("KeySelector", "K");
  data.set("Value", "<b>\"x\" & 'y'</b>\nline 2");
  auto html = pages->Render("reveal-value", data);
  ASSERT_TRUE(html) << html.error().Text();
  // Newlines in the value are kept as they are.
  EXPECT_NE(html->find("&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;\nline 2"), std::string::npos) << *html;
  EXPECT_EQ(html->find("<b>"), std::string::npos);
  EXPECT_FALSE(pages->Render("no-such", data));
}

TEST(Pages, SelectorsEscapeWhatCssWouldReadAsSyntax) {
  EXPECT_EQ(CssIdent("DB_URL-2"), "DB_URL-2");
  EXPECT_EQ(CssIdent("DB.URL"), "DB\\.URL");
  EXPECT_EQ(CssIdent("a b#c"), "a\\ b\\#c");
  // A newline becomes the hex escape \a followed by a space, so the next character is not read as
  // part of the escape.
  EXPECT_EQ(CssIdent("a\nb"), "a\\a b");
}

}  // namespace
}  // namespace sv::web
