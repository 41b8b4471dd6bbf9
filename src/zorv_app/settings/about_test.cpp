/*
 * Checks the reading of the two built-in documents, the version texts and the pane's behaviour in
 * a headless window. The parsing and version tests call the functions directly, with no window.
 * The pane tests go through AboutWindow, which opens and draws a window, then drives it by clicks,
 * direct updates of the pane and a test clock. They read the results back from the pane entity,
 * the clipboard and the log.
 */
#include "zorv_app/settings/about.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/headless/headless.h"
#include "frame/window.h"
#include "zorv_app/settings/about_texts.h"
#include "zorv_update/version.h"
#include "zorv_base/log.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::settings {
namespace {

using ::testing::HasSubstr;
using about::DocLine;
using about::DocLineKind;
using K = DocLineKind;

TEST(AboutDocument, ParsesTheAgreementsMarkup) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<DocLine> lines;
  } cases[] = {
      {"one-line comment", "<!-- note -->\nText", {{"Text", K::Paragraph}}},
      {"comment block", "<!--\nhidden\nstill -->\n# Title", {{"Title", K::Strong}}},
      {"headings of any level", "# One\n### Three\n#Not", {{"One", K::Strong}, {"Three", K::Strong}, {"#Not", K::Paragraph}}},
      {"bullet and continuation", "- item\n  more\n-x", {{"item", K::Bullet}, {"more", K::Continuation}, {"-x", K::Paragraph}}},
      {"bold span", "**Read\nthis**\nafter", {{"Read", K::Strong}, {"this", K::Strong}, {"after", K::Paragraph}}},
      {"bold bullet", "- **all\n  of it**", {{"all", K::Strong}, {"of it", K::Strong}}},
      {"blank lines collapse", "\n\na\n\n\nb\n", {{"a", K::Paragraph}, {"", K::Paragraph}, {"b", K::Paragraph}}},
      {"CRLF", "# T\r\nx\r\n", {{"T", K::Strong}, {"x", K::Paragraph}}},
      {"no final line feed", "a\nb", {{"a", K::Paragraph}, {"b", K::Paragraph}}},
  };
  // Compares whole vectors, so a row fails on a missing or extra line as well as on a wrong kind;
  // the name tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(about::parse_document(c.text), c.lines) << c.name;
}

TEST(AboutDocument, TheBuiltInTextsParseAndListEveryComponent) {
  auto agreement = about::parse_document(about::kAgreement);
  ASSERT_FALSE(agreement.empty());
  // The heading must come out Strong and without its "# ", since DocLine equality covers both text
  // and kind.
  EXPECT_EQ(agreement.front(), (DocLine{"Lorvandel End-User Licence Agreement", K::Strong}));
  auto notices = about::plain_lines(about::kNotices);
  EXPECT_EQ(notices.front().text, "Third-party notices");
  // Each linked component has its heading line with its licence text under it.
  for (std::string_view name : {"libgit2", "SDL2", "FreeType", "HarfBuzz", "Fontconfig", "ICU", "librsvg", "GLib and GIO",
                                "toml++", "JSON for Modern C++", "OpenSSL", "fmt", "tree-sitter", "tree-sitter-rust",
                                "Geist and Geist Mono", "Lucide"}) {
    // Matches the whole line, so a name that only occurs inside a longer sentence does not count
    // as a heading.
    auto at = std::find_if(notices.begin(), notices.end(), [&](const DocLine& l) { return l.text == name; });
    ASSERT_NE(at, notices.end()) << name;
    // The next check reads at + 2, so the heading and two more lines must exist; going on without
    // them would read past the end.
    ASSERT_GE(notices.end() - at, 3) << name;
    EXPECT_FALSE((at + 2)->text.empty()) << name;
  }
  // The loop looks up sixteen names in the text. This pins the size of the separate name table, so
  // adding or dropping a component means changing the number here.
  EXPECT_EQ(about::kNoticeComponents.size(), 28u);
}

TEST(AboutPane, TheVersionTextsComeFromTheBuild) {
  EXPECT_EQ(about::version_line(), "Version " + std::string(about::kVersion) + " · built " + std::string(about::kBuildDate));
  EXPECT_EQ(about::version_description(), "Lorvandel " + std::string(about::kVersion) + " (built " +
                                               std::string(about::kBuildDate) + ", linux x86_64)");
  // One version in every text: the crash report's and the update check's.
  EXPECT_EQ(about::kVersion, zorv_update::kRunningVersion);
  EXPECT_EQ(about::kBuildDate, zorv_update::kBuildDate);
  EXPECT_FALSE(about::kWebsite.empty());
}

// The app is declared first, so it is built before the pane and the window and destroyed after
// them. The callback stores the new entity in `pane` as well as returning it, which gives the
// tests a way to reach the pane inside the window.
struct AboutWindow {
  zorv_ui::testing::KitApp kit;
  frame::Entity<AboutPane> pane;
  std::optional<frame::headless::TestWindow> w;
  AboutWindow() {
    w.emplace(kit.t.open_window({900, 700}, [this](frame::Window&, frame::App& a) {
      pane = a.new_entity<AboutPane>([](AboutPane::Cx& cx) { return AboutPane(cx); });
      return pane;
    }));
    w->draw();
  }
  frame::App& app() { return kit.app(); }
  bool copied() { return pane.read(app()).copied(); }
  void click_copy() {
    w->click(w->bounds_of(frame::ElementId("about-copy"))->center());
    // Runs the work the click left pending, so that the outcome of the copy has reached the pane
    // before a test looks at it.
    kit.t.run_until_parked();
  }
  // Moves the test clock, not real time, then runs what has come due.
  void wait(int ms) {
    kit.t.advance_clock(std::chrono::milliseconds(ms));
    kit.t.run_until_parked();
  }
};

TEST(AboutPane, CopiedShowsForTwoSecondsAfterTheLastClick) {
  AboutWindow a;
  a.click_copy();
  ASSERT_TRUE(a.app().read_from_clipboard());
  EXPECT_EQ(a.app().read_from_clipboard()->text, about::version_description());
  EXPECT_TRUE(a.copied());
  a.wait(1500);
  a.click_copy();  // starts the two seconds again
  // Now 2500 ms after the first click but only 1000 ms after the second: a timer left over from
  // the first click would already have cleared the flag at 2000 ms.
  a.wait(1000);
  EXPECT_TRUE(a.copied());
  // Brings the time since the second click to 1999 ms, just inside the limit; the wait of 2 ms
  // after it reaches 2001 ms, just outside.
  a.wait(999);
  EXPECT_TRUE(a.copied());
  a.wait(2);
  EXPECT_FALSE(a.copied());
}

TEST(AboutPane, ARefusedClipboardShowsNoCopied) {
  AboutWindow a;
  std::vector<std::string> lines;
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, [&](std::string_view l) { lines.emplace_back(l); });
  a.pane.update(a.app(), [](AboutPane& p, AboutPane::Cx& cx) { p.after_copy(false, cx); });
  // The hook writes to `lines` by reference, so it is taken out before that vector goes out of
  // scope.
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, nullptr);
  EXPECT_FALSE(a.copied());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("the version was not copied"));
}

TEST(AboutPane, EachDocumentKeepsItsOwnScroll) {
  AboutWindow a;
  a.pane.update(a.app(), [](AboutPane& p, AboutPane::Cx& cx) { p.show_document(1, cx); });
  a.w->draw();
  auto notices = a.pane.read(a.app()).document(1).list;  // a handle on the shared state
  notices.scroll_to_offset(4000);
  a.w->draw();
  // Shows the other document and comes back, drawing after each switch, so that a scroll position
  // lost in rendering would show up too.
  a.pane.update(a.app(), [](AboutPane& p, AboutPane::Cx& cx) { p.show_document(0, cx); });
  a.w->draw();
  a.pane.update(a.app(), [](AboutPane& p, AboutPane::Cx& cx) { p.show_document(1, cx); });
  a.w->draw();
  EXPECT_EQ(a.pane.read(a.app()).document(1).list.scroll_offset(), 4000);
  EXPECT_EQ(a.pane.read(a.app()).document(0).list.scroll_offset(), 0);
}

}  // namespace
}  // namespace zorv_app::settings
