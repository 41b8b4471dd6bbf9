// A commit's own texts as the views draw them: bidirectional controls in a message or a name
// would reorder what is drawn ("lleb dna LTR"), so every view that draws a line of them shows
// the controls as escapes, while the commit keeps its bytes through an amend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;

// The controls as the message holds them, and as they are drawn.
const std::string kSummary = "\u202eRTL and bell";
const std::string kShownSummary = "\\u202ERTL and bell";
const std::string kBody = "A body with \u2066an isolate\u2069 and a \u200fmark.";
const std::string kShownBody = "A body with \\u2066an isolate\\u2069 and a \\u200Fmark.";
const std::string kShownAuthor = "Eve \\u202Bembedded";

// No text drawn (inside `within`, when given) holds a control that the text system would apply.
void expect_no_applied_control(const Tree& t, const Element* within = nullptr) {
  for (const Text& text : t.texts) {
    if (within &&
        !(text.parent >= 0 && (text.parent == within->index || t.is_inside(t.elements[text.parent], *within))))
      continue;
    for (std::string_view control : {"\u202e", "\u202b", "\u2066", "\u2069", "\u200f"})
      EXPECT_THAT(text.text, Not(HasSubstr(control))) << text.parent_id;
  }
}

// Chooses `label` of the menu panel `panel` once that panel stands beside its opener.
void choose(Zorv& app, const std::string& panel, const std::string& label, std::optional<double> beside = {}) {
  Tree t = app.wait_for(
      [&](const Tree& x) {
        const Element* own = x.find(panel);
        return own && x.find_with_text(panel + "/item:*", label) && (!beside || std::abs(own->bounds.y - *beside) < 8);
      },
      "the menu entry " + label);
  app.click(*t.find_with_text(panel + "/item:*", label));
}

// A repository whose branch topic holds one commit over main's, made with `commit_args`
// after "commit" and "-q".
void make_topic(zorv_testing::GitRepo& repo, std::vector<std::string> commit_args) {
  repo.git({"checkout", "-q", "-b", "main"});
  // The program's git runs with the desktop's home: the repository carries its own identity.
  repo.git({"config", "user.name", "Ada"});
  repo.git({"config", "user.email", "ada@example.com"});
  repo.commit_file("plan.txt", "one\n", "Base");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("plan.txt", "two\n");
  repo.git({"add", "plan.txt"});
  commit_args.insert(commit_args.begin(), {"commit", "-q"});
  repo.git(commit_args);
}

// Opens the interactive rebase of topic onto main from main's label in the graph.
void open_rebase_list(Zorv& app) {
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("commits/commit:*/ref-label:*", "main"); }, "main");
  app.click(*t.find_with_text("commits/commit:*/ref-label:*", "main"), 3);
  t = app.wait_for([](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", "Merge and rebase options"); },
                   "the ref menu");
  const Element* options = t.find_with_text("menu-panel:0/item:*", "Merge and rebase options");
  const double opener = options->bounds.y;
  app.click(*options);
  choose(app, "menu-panel:1", "Rebase topic onto main interactively…", opener);
}

TEST(CommitTexts, BidirectionalControlsAreDrawnAsEscapesAndTheCommitKeepsThem) {
  zorv_testing::GitRepo repo;
  make_topic(repo, {"--author", "Eve \u202bembedded <eve@example.com>", "-m", kSummary, "-m", kBody});
  const std::string message = repo.out({"log", "-1", "--format=%B"});
  ASSERT_EQ(message, kSummary + "\n\n" + kBody);

  Desktop desk;
  StartOptions wide;
  wide.window_size = "1600x900";  // room for the graph's Author column
  Zorv app = desk.start({repo.path().string()}, wide);
  // The graph row: summary, body and author.
  Tree t = app.wait_for([](const Tree& x) { return x.text_containing(kShownSummary, x.find("commits")) != nullptr; },
                        "the commit's row");
  const Text* line = t.text_containing(kShownSummary, t.find("commits"));
  EXPECT_EQ(line->text, kShownSummary + "  " + kShownBody);
  EXPECT_NE(t.text(kShownAuthor, t.find("commits")), nullptr) << t.describe();
  expect_no_applied_control(t);

  // The details: the title, the body and the author.
  app.click(*line);
  t = app.wait_for([](const Tree& x) { return x.find("inspector/commit-summary") && x.find("inspector/file-list"); },
                   "the commit in the inspector");
  EXPECT_EQ(t.text_of(*t.find("inspector/commit-summary")), kShownSummary);
  EXPECT_EQ(t.text_of(*t.find("inspector/commit-body")), kShownBody);
  EXPECT_EQ(t.text_of(*t.find("inspector/commit-author")), kShownAuthor);
  expect_no_applied_control(t);
  app.keep_screenshot("details-light");

  // A search that finds it, its row the same.
  app.key("ctrl+f");
  app.wait_for([](const Tree& x) { return x.has_focus("commit-search"); }, "the keys in the search field");
  app.type("bell");
  t = app.wait_for([](const Tree& x) { return x.text("1 of 1", x.find("match-count")) != nullptr; }, "the match");
  EXPECT_NE(t.text_containing(kShownSummary, t.find("commits")), nullptr) << t.describe();
  expect_no_applied_control(t);
  app.key("Escape");

  // The file's history.
  const Element* file = t.find("inspector/file-plan.txt");
  ASSERT_NE(file, nullptr) << t.describe();
  app.click(*file, 3);
  choose(app, "menu-panel:0", "File history");
  t = app.wait_for([](const Tree& x) { return x.find("explore/revisions/revision:1") != nullptr; }, "the revisions");
  EXPECT_NE(t.text(kShownSummary, t.find("explore/revisions/revision:0")), nullptr) << t.describe();
  EXPECT_NE(t.text_containing(kShownAuthor, t.find("explore/revisions/revision:0")), nullptr) << t.describe();
  expect_no_applied_control(t);
  app.key("Escape");
  app.wait_for([](const Tree& x) { return x.find("graph") && !x.find("explore"); }, "the graph again");

  // The rebase list.
  open_rebase_list(app);
  t = app.wait_for([](const Tree& x) { return x.find("rebase-list/rebase-row:0") != nullptr; }, "the rebase list");
  EXPECT_NE(t.text(kShownSummary, t.find("rebase-list/rebase-row:0")), nullptr) << t.describe();
  // The rows; the message field below them holds the message itself, to be reworded.
  expect_no_applied_control(t, t.find("rebase-list/rebase-rows"));
  app.key("Escape");
  app.wait_until_gone("rebase-list");

  // Amended with the message the box takes from HEAD: the commit keeps every byte.
  app.run_from_palette("Theme: dark");
  t = app.wait_for([](const Tree& x) { return x.text_containing(kShownSummary, x.find("commits")) != nullptr; },
                   "the row");
  app.click(*t.text_containing(kShownSummary, t.find("commits")));
  app.wait_for([](const Tree& x) { return x.text(kShownSummary, x.find("inspector/commit-summary")) != nullptr; },
               "the commit in the inspector");
  app.keep_screenshot("details-dark");
  const std::string before = repo.out({"rev-parse", "HEAD"});
  app.run_from_palette("Amend the last commit");
  app.wait_for([](const Tree& x) { return x.text("Amend", x.find("commit")) != nullptr; }, "the box amending");
  app.click(app.wait_for_element("commit"));
  app.wait_for([&](const Tree&) { return repo.out({"rev-parse", "HEAD"}) != before; }, "the amended commit");
  EXPECT_EQ(repo.out({"log", "-1", "--format=%B"}), message);
  EXPECT_EQ(repo.out({"log", "-1", "--format=%an"}), "Eve \u202bembedded");
  EXPECT_EQ(app.close(), 0) << app.log();
}

Rgb rgb_of(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// The message part of `git cat-file commit`: everything after the headers' empty line.
std::string message_bytes(const zorv_testing::GitRepo& repo, const std::string& commit) {
  const std::string raw = repo.git({"cat-file", "commit", commit}).out;
  const size_t at = raw.find("\n\n");
  return at == std::string::npos ? std::string() : raw.substr(at + 2);
}

// The fields where a stored message is edited, the rebase list's message box and the amend
// description, draw a right-to-left override as a marker: the body does not read as
// "evil exe.html". The caret steps over the marker as one character, and the amended commit
// keeps the message's bytes.
TEST(CommitTexts, MessageFieldsShowBidirectionalControlsAsMarkersAndKeepThem) {
  const std::string body = "evil \u202elmth.exe";
  const std::string shown = "evil \\u202Elmth.exe";
  zorv_testing::GitRepo repo;
  make_topic(repo, {"-m", "Ship the plan", "-m", body});
  const std::string stored = message_bytes(repo, "HEAD");
  ASSERT_EQ(stored, "Ship the plan\n\n" + body + "\n");

  // The field at `path` shows the body with its marker.
  auto marked = [&](const Tree& x, std::string_view path, std::string_view text) {
    const Element* field = x.find(path);
    return field && x.text_containing(text, field) != nullptr;
  };

  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  // The rebase list's message box.
  open_rebase_list(app);
  Tree t = app.wait_for([&](const Tree& x) { return marked(x, "rebase-list/rebase-message", shown); },
                   "the marker in the rebase message box");
  // The sheet once it has slid in and stands opaque.
  const Element panel = app.wait_for_element("sheet-panel");
  app.wait_for_pixel({panel.bounds.x + 6, panel.bounds.y + panel.bounds.height / 2},
                     rgb_of(zorv_ui::theme::Theme(false, false).elevated));
  expect_no_applied_control(t);
  app.keep_screenshot("rebase-message");
  app.key("Escape");
  app.wait_until_gone("rebase-list");

  // The amend description, in both themes.
  app.run_from_palette("Amend the last commit");
  t = app.wait_for([&](const Tree& x) { return marked(x, "commit-description", shown); },
                   "the marker in the amend description");
  expect_no_applied_control(t);
  app.keep_screenshot("amend-description-light");
  app.run_from_palette("Theme: dark");
  app.wait_for([&](const Tree& x) { return marked(x, "commit-description", shown); }, "the box again");
  app.keep_screenshot("amend-description-dark");

  // Six steps from the start pass "evil " and the marker: the X goes in after the control.
  t = app.tree();
  app.click_into(*t.text_containing(shown, t.find("commit-description")));
  app.key("ctrl+Home Right Right Right Right Right Right");
  app.type("X");
  app.wait_for([&](const Tree& x) { return marked(x, "commit-description", "evil \\u202EXlmth.exe"); },
               "the X after the marker");
  app.key("BackSpace");
  app.wait_for([&](const Tree& x) { return marked(x, "commit-description", shown); }, "the X gone");

  const std::string before = repo.out({"rev-parse", "HEAD"});
  app.click(app.wait_for_element("commit"));
  app.wait_for([&](const Tree&) { return repo.out({"rev-parse", "HEAD"}) != before; }, "the amended commit");
  EXPECT_EQ(message_bytes(repo, "HEAD"), stored);
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
