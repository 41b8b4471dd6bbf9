#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/details_panel/details_panel.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/layout/layout.h"
#include "zorv_git/diff/jobs.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::details_panel {
namespace {

using ::testing::HasSubstr;
using zorv_ui::components::testing::glyphs_in;

// The glyphs drawn inside an element, spaces left out.
std::string text_of(const frame::headless::TestWindow& window, const frame::ElementId& id) {
  auto bounds = window.bounds_of(id);
  if (!bounds) return {};
  std::string out;
  for (char32_t c : glyphs_in(window.scene(), *bounds))
    if (c < 0x80 && c != U' ') out.push_back(static_cast<char>(c));
  return out;
}

// A repository whose last commit edits a Python file, renames one file, deletes another and
// edits a file inside a folder; the inspector and a diff pane side by side over it.
struct Fixture {
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo;
  std::string head;
  std::optional<frame::Entity<repo::OpenRepo>> open_repo;
  std::optional<frame::Entity<graph::Selection>> selection;
  std::optional<frame::Entity<selected_commit::Inspection>> inspection;
  std::optional<frame::Entity<Inspector>> inspector;
  std::optional<frame::Entity<diff::DiffPane>> pane;
  std::optional<frame::headless::TestWindow> window;

  // `more` adds commits after the second one; HEAD is the last.
  explicit Fixture(const std::function<void(zorv_testing::GitRepo&)>& more = {}) {
    repo.write("a.py", "def f():\n    return 1\n");
    repo.write("old.txt", "same\n");
    repo.write("gone.txt", "bye\n");
    repo.write("src/b.rs", "fn main() {}\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "first"});
    repo.write("a.py", "def f():\n    return 2\n");
    repo.write("src/b.rs", "fn main() { let x = 1; }\n");
    repo.git({"mv", "old.txt", "new.txt"});
    repo.git({"rm", "-q", "gone.txt"});
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "second", "-m", "the body"});
    if (more) more(repo);
    head = repo.out({"rev-parse", "HEAD"});

    frame::App& app = kit.app();
    open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
    EXPECT_TRUE(kit.t.run_until([&] { return open_repo->read(app).history_loaded(); }, std::chrono::seconds(20)));
    selection = app.new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
    inspection = selected_commit::Inspection::create(app, *open_repo, *selection);
    inspector = Inspector::create(app, DetailsHandles{*open_repo, *selection, *inspection});
    pane = diff::DiffPane::create(app, *inspection);
    window.emplace(kit.t.open_view({1200, 800}, [this](frame::Window&, frame::App&) {
      return frame::h_flex()
          .size_full()
          .child(frame::div().flex().flex_1().h_full().child(*pane))
          .child(frame::div().w(frame::px(420)).h_full().child(*inspector));
    }));
  }
  frame::App& app() { return kit.app(); }
  bool wait(const std::function<bool()>& done) {
    return kit.t.run_until(
        [&] {
          window->draw();
          return done();
        },
        std::chrono::seconds(20));
  }
  void select_head() { select(head); }
  void select(const std::string& hex) {
    const auto* history = open_repo->read(app()).history();
    const auto id = *zorv_git::Oid::from_hex(hex);
    selection->update(app(), [&](graph::Selection& s, frame::Context<graph::Selection>& cx) {
      s.set(graph::SelectedCommit{history->load_number, id, *history->row_of(id)}, cx);
    });
  }
  void click(const frame::ElementId& id) {
    auto bounds = window->bounds_of(id);
    ASSERT_TRUE(bounds) << "no element to click";
    window->click(bounds->center());
  }
};

TEST(InspectorView, ACommitsDetailsFilesAndTheDiffOfAClickedFile) {
  Fixture f;
  EXPECT_THAT(text_of(*f.window, "inspector"), HasSubstr("Nocommitselected"));

  f.select_head();
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(frame::ElementId(frame::SharedString("file-a.py"))).has_value(); }));
  EXPECT_EQ(text_of(*f.window, "commit-id"), f.head.substr(0, 7));
  EXPECT_EQ(text_of(*f.window, "commit-summary"), "second");
  EXPECT_TRUE(f.window->bounds_of("commit-body"));
  EXPECT_EQ(text_of(*f.window, frame::ElementId("commit-parent", 0)),
            "parent" + f.repo.out({"rev-parse", "--short=7", "HEAD^"}));
  for (const char* path : {"a.py", "gone.txt", "new.txt", "src/b.rs"})
    EXPECT_TRUE(f.window->bounds_of(frame::ElementId(frame::SharedString(std::string("file-") + path)))) << path;
  EXPECT_EQ(text_of(*f.window, "files-header").rfind("Files4", 0), 0u) << text_of(*f.window, "files-header");
  EXPECT_TRUE(f.window->bounds_of("back-to-changes"));

  // A click opens the file's diff in the pane; a second click on it closes it.
  f.click(frame::ElementId(frame::SharedString("file-a.py")));
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of("diff-rows").has_value(); }));
  EXPECT_EQ(f.inspection->read(f.app()).open()->file.path, "a.py");
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "diff-rows").find("@@-1,2+1,2@@") != std::string::npos; }));
  EXPECT_THAT(text_of(*f.window, "diff"), HasSubstr("a.py"));
  // Once both sides are highlighted, "def" is drawn in the code theme's keyword colour.
  const frame::Hsla keyword = zorv_ui::theme::Theme::global(f.app()).code_colors().syntax[2];
  ASSERT_TRUE(f.wait([&] {
    auto rows = f.window->bounds_of("diff-rows");
    if (!rows) return false;
    for (const frame::GlyphSprite& g : f.window->scene().glyphs()) {
      if (rows->contains(g.origin) && g.color == keyword) return true;
    }
    return false;
  }));

  f.pane->update(f.app(), [](diff::DiffPane& p, diff::DiffPane::Cx& cx) { p.set_arrangement(diff::DiffArrangement::Split, cx); });
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "diff-rows").find("@@-1,2") != std::string::npos &&
                                  text_of(*f.window, "diff-rows").find("+1,2@@") != std::string::npos; }));

  f.click(frame::ElementId(frame::SharedString("file-a.py")));
  ASSERT_TRUE(f.wait([&] { return f.inspection->read(f.app()).open() == nullptr; }));
  EXPECT_FALSE(f.window->bounds_of("diff-rows"));
}

// A diff whose read throws (memory ran out in a reader) shows the pane's error with the cause,
// and the next file's diff loads.
TEST(InspectorView, ADiffWhoseReadThrowsShowsTheErrorAndTheNextFileLoads) {
  Fixture f;
  f.select_head();
  const frame::ElementId a(frame::SharedString("file-a.py"));
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(a).has_value(); }));
  zorv_git::refresh::RequestSlot<zorv_git::diff::BlobDiffRequest>::set_next_run_fault_for_test(
      +[] { throw std::bad_alloc(); });
  f.click(a);
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "diff").find("Couldnotreadthediff") != std::string::npos; }))
      << text_of(*f.window, "diff");
  EXPECT_THAT(text_of(*f.window, "diff"),
              HasSubstr("couldnotreadthefilecontent" + f.repo.out({"rev-parse", "HEAD:a.py"}) +
                        ":therewasnotenoughmemoryforit"));
  f.click(frame::ElementId(frame::SharedString("file-src/b.rs")));
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "diff-rows").find("@@-1,1+1,1@@") != std::string::npos; }))
      << text_of(*f.window, "diff");
  EXPECT_EQ(text_of(*f.window, "diff").find("Couldnotreadthediff"), std::string::npos);
}

TEST(InspectorView, TreeShowsFoldersAndTheKeysWalkTheRows) {
  Fixture f;
  layout::Shared::set_files_as_tree(true, f.app());
  f.select_head();
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(frame::ElementId("folder", 0)).has_value(); }));
  EXPECT_EQ(text_of(*f.window, frame::ElementId("folder", 0)).find("src"), 0u) << text_of(*f.window, frame::ElementId("folder", 0));

  // Down walks from the folder to its file, which opens; left goes back to the folder, left
  // again closes it and hides the file.
  auto act = [&](auto fn) { f.inspector->update(f.app(), [&](Inspector& i, Inspector::Cx& cx) { fn(i, cx); }); };
  act([](Inspector& i, Inspector::Cx& cx) { i.step_row(true, cx); });
  EXPECT_EQ(f.inspector->read(f.app()).keyboard_row(), 0u);
  act([](Inspector& i, Inspector::Cx& cx) { i.step_row(true, cx); });
  ASSERT_TRUE(f.wait([&] { return f.inspection->read(f.app()).open() != nullptr; }));
  EXPECT_EQ(f.inspection->read(f.app()).open()->file.path, "src/b.rs");
  act([](Inspector& i, Inspector::Cx& cx) { i.folder_key(false, cx); });
  EXPECT_EQ(f.inspector->read(f.app()).keyboard_row(), 0u);
  const size_t shown = f.inspector->read(f.app()).visible_rows()->size();
  act([](Inspector& i, Inspector::Cx& cx) { i.folder_key(false, cx); });
  EXPECT_EQ(f.inspector->read(f.app()).visible_rows()->size(), shown - 1);
}

// A body of twenty thousand lines is laid out and painted only as far as it shows, scrolls
// through its lines, and is let go when another commit is shown.
TEST(InspectorView, ALongBodyShowsTheLinesInViewAndIsLetGoAfter) {
  std::string message = "long\n\n";
  for (int i = 0; i < 20000; ++i) message += fmt::format("Line{:05} of the body.\n", i);
  Fixture f([&](zorv_testing::GitRepo& repo) {
    repo.write(".git/long-message", message);
    repo.git({"commit", "-q", "--allow-empty", "-F", ".git/long-message"});
  });
  f.select_head();
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "commit-body").find("Line00000") != std::string::npos; }));
  const ListedBody& listed = f.inspector->read(f.app()).listed_body();
  ASSERT_TRUE(listed.shown());
  EXPECT_EQ(listed.row_count(), 20000u);
  EXPECT_EQ(listed.row(19999), "Line19999 of the body.");
  // What the list keeps beside the body is a small share of it, and the box paints its few
  // lines alone: 180 px of 20 px lines, with a line more that the box cuts.
  EXPECT_LE(listed.own_bytes(), message.size() / 2);
  const frame::Bounds box = *f.window->bounds_of("commit-body");
  EXPECT_EQ(box.size.height, 180);
  EXPECT_LE(glyphs_in(f.window->scene(), box).size(), 10u * 22u);

  f.window->scroll(box.center(), frame::ScrollDelta::pixels(0, -20 * 1000));
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "commit-body").find("Line01000") != std::string::npos; }));
  EXPECT_EQ(text_of(*f.window, "commit-body").find("Line00000"), std::string::npos);

  f.select(f.repo.out({"rev-parse", "HEAD^"}));
  f.kit.t.advance_clock(selected_commit::kPause);
  ASSERT_TRUE(f.wait([&] { return text_of(*f.window, "commit-summary") == "second"; }));
  EXPECT_FALSE(f.inspector->read(f.app()).listed_body().shown());
  EXPECT_EQ(f.inspector->read(f.app()).listed_body().own_bytes(), 0u);
  EXPECT_EQ(text_of(*f.window, "commit-body"), "thebody");
}

}  // namespace
}  // namespace zorv_app::details_panel
