// Line numbers of long files as a user sees them: the blame of a file of thousands of lines,
// scrolled far into it with the wheel, and the diff of a change there, in the light and the
// dark theme. Every number stands on one line of its own row, whole, left of its line's text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace {

using namespace zorv_testing::e2e;

constexpr double kRowHeight = 20;

// A repository whose file `path` has `text`, then the same with one line changed in a second
// commit, "Change one line".
struct LongFile {
  zorv_testing::GitRepo repo;
  std::string path;

  LongFile(std::string name, const std::string& text, size_t changed_line) : path(std::move(name)) {
    repo.write(path, text);
    repo.commit("Add the file");
    size_t at = 0;
    for (size_t i = 1; i < changed_line; ++i) at = text.find('\n', at) + 1;
    std::string changed = text;
    changed.insert(at, "// changed here\n");
    repo.write(path, changed);
    repo.commit("Change one line");
  }
};

std::string numbered_lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += fmt::format("line {} of the long file\n", i);
  return out;
}

// The index of the blamed line at the top of the list (rows are built beyond its edges too).
std::optional<size_t> top_blamed_line(const Tree& t) {
  const Element* list = t.find("explore/blamed-lines");
  if (!list) return std::nullopt;
  for (const Element* line : t.find_all("explore/blamed-lines/blamed-line:*")) {
    if (line->bounds.y <= list->bounds.y && line->bounds.bottom() > list->bounds.y)
      return std::stoul(line->id.substr(line->id.find(':') + 1));
  }
  return std::nullopt;
}

// Opens the changed file's diff from the second commit.
void open_diff(Zorv& app, const LongFile& f) {
  Tree t = app.wait_for([](const Tree& x) { return x.text("Change one line") != nullptr; }, "the commit in the graph");
  app.click(*t.text("Change one line"));
  const std::string row = "inspector/file-list/file-" + f.path;
  t = app.wait_for([&](const Tree& x) { return x.find(row) != nullptr; }, "the commit's file");
  app.click(*t.find(row));
}

// Opens the changed file's blame from its diff's mode bar.
void open_blame(Zorv& app, const LongFile& f) {
  open_diff(app, f);
  Tree t = app.wait_for([](const Tree& x) { return x.find("centre-pane/diff/file-view/segment:2") != nullptr; },
                        "the diff's mode bar");
  app.click(*t.find("centre-pane/diff/file-view/segment:2"));
  app.wait_for([](const Tree& x) {
    return x.find("explore/blamed-lines/blamed-line:0") && !x.text_containing("lines blamed", x.find("explore"));
  }, "the whole blame");
}

// Turns the wheel over the blame until line `number` (1-based) stands in the middle of the list.
Tree scroll_blame_to(Zorv& app, const Desktop& desk, size_t number) {
  for (int turn = 0; turn < 20; ++turn) {
    Tree t = app.tree();
    const Element* list = t.find("explore/blamed-lines");
    const std::optional<size_t> top = top_blamed_line(t);
    if (!list || !top) break;
    const size_t middle = *top + static_cast<size_t>(list->bounds.height / kRowHeight) / 2;
    if (middle + 2 >= number && middle <= number + 2) return t;
    // A notch moves the list by a line's height: 20 px, one row.
    const long notches = static_cast<long>(number) - static_cast<long>(middle) - 1;
    app.move(list->bounds.center());
    desk.xdotool({"click", "--repeat", std::to_string(std::labs(notches)), "--delay", "1", notches > 0 ? "5" : "4"});
    const size_t expected = static_cast<size_t>(static_cast<long>(*top) + notches);
    app.wait_for([&](const Tree& x) { return top_blamed_line(x) == expected; },
                 fmt::format("the blame scrolled to line {} at the top", expected + 1));
  }
  ADD_FAILURE() << "the blame did not reach line " << number;
  return app.tree();
}

// Whether a text is a line number.
using IsNumber = std::function<bool(const Text&)>;

// A blame row shows its index + 1 (its commit's short id may be all digits too).
bool blame_number(const Text& text) {
  const std::string_view row = "blamed-line:";
  return text.parent_id.starts_with(row) &&
         text.text == std::to_string(std::stoul(text.parent_id.substr(row.size())) + 1);
}
// In a diff every text of digits alone is a line number.
bool diff_number(const Text& text) {
  return !text.text.empty() && std::all_of(text.text.begin(), text.text.end(), ::isdigit);
}

// Every line number in the rows that the list `list` shows whole: one row high, not clipped,
// inside the list, and ending before the texts right of it on its row. At least `at_least`.
void expect_numbers_whole(const Tree& t, const std::string& list, const IsNumber& is_number, size_t at_least) {
  const Element* area = t.find(list);
  ASSERT_NE(area, nullptr) << "no " << list;
  const std::vector<const Text*> texts = t.texts_in(*area);
  size_t checked = 0;
  for (const Text* text : texts) {
    // A row cut by the list's top or bottom edge is left out.
    if (!is_number(*text) || text->bounds.y < area->bounds.y || text->bounds.y + kRowHeight > area->bounds.bottom())
      continue;
    ++checked;
    SCOPED_TRACE(text->parent_id + " shows " + text->text);
    EXPECT_LE(text->bounds.height, kRowHeight) << "on one line";
    EXPECT_TRUE(text->whole()) << "not cut";
    EXPECT_GE(text->bounds.x, area->bounds.x) << "inside the list";
    for (const Text* other : texts) {
      const bool same_row = std::abs(other->bounds.y - text->bounds.y) < kRowHeight / 2;
      if (other == text || !same_row || other->bounds.x <= text->bounds.x) continue;
      EXPECT_LE(text->bounds.right(), other->bounds.x) << "it ends before \"" << other->text << "\"";
    }
  }
  EXPECT_GE(checked, at_least) << t.describe();
}

void switch_to_dark(Zorv& app) {
  app.run_from_palette("Theme: dark");
  app.wait_until_gone("palette");
}

// The file's blame scrolled to line 1500, its numbers checked and a screenshot kept in the
// light theme and then the dark one.
void check_blame_at_line_1500(const LongFile& f, const std::string& shots) {
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  open_blame(app, f);
  Tree t = scroll_blame_to(app, desk, 1500);
  ASSERT_NE(t.find("explore/blamed-lines/blamed-line:1499"), nullptr) << t.describe();
  for (const bool dark : {false, true}) {
    if (dark) switch_to_dark(app);
    expect_numbers_whole(app.tree(), "explore/blamed-lines", blame_number, 20);
    app.keep_screenshot(shots + (dark ? "-dark" : "-light"));
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(LineNumbers, ABlameScrolledToLine1500OfThreeThousandShowsEveryNumberWhole) {
  check_blame_at_line_1500(LongFile("long.txt", numbered_lines(3000), 1500), "blame-1500");
}

// The commit's diff shows the lines around line 1500 with four-digit numbers in both columns.
TEST(LineNumbers, TheDiffOfAChangeAtLine1500ShowsEveryNumberWhole) {
  LongFile f("long.txt", numbered_lines(3000), 1500);
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  open_diff(app, f);
  for (const bool dark : {false, true}) {
    if (dark) switch_to_dark(app);
    const Tree t = app.wait_for([](const Tree& x) { return x.find("diff-rows") && x.text("1500", x.find("diff-rows")); },
                     "the diff around line 1500");
    expect_numbers_whole(t, "diff-rows", diff_number, 10);
    app.keep_screenshot(dark ? "diff-1500-dark" : "diff-1500-light");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

// git's own diff.c, when a checkout of git is named by ZORV_E2E_GIT_SOURCE: long lines, tabs
// and nearly eight thousand of them.
TEST(LineNumbers, TheBlameOfGitsDiffCShowsEveryNumberWhole) {
  const char* source = std::getenv("ZORV_E2E_GIT_SOURCE");
  if (!source || !std::filesystem::is_regular_file(std::filesystem::path(source) / "diff.c")) {
    GTEST_SKIP() << "ZORV_E2E_GIT_SOURCE names no checkout of git with a diff.c";
  }
  check_blame_at_line_1500(LongFile("diff.c", zorv_testing::read_file(std::filesystem::path(source) / "diff.c"), 1500),
                           "diff-c");
}

}  // namespace
