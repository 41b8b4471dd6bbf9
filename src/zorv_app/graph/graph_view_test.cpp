#include "zorv_app/graph/graph_view.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/div.h"
#include "frame/gpu/window_capture.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_app/graph/damage.h"
#include "zorv_app/graph/history_testing.h"
#include "zorv_app/graph/labels.h"
#include "zorv_app/graph/pane_testing.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_store/store/store.h"
#include "zorv_ui/components/avatar.h"
#include "zorv_ui/components/ref_label.h"
#include "zorv_ui/components/toast.h"

namespace zorv_app::graph {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Pane;

// Two merges, a branch pushed to a bare remote, a tag, two stashes (one on HEAD's commit, one
// on an older one), and one staged, one changed and one untracked file.
struct ShowcaseRepo {
  zorv_testing::TempDir remote_dir;
  zorv_testing::GitRepo repo;

  ShowcaseRepo() {
    repo.commit_file("a.txt", "0\n", "Start the project");
    repo.commit_file("b.txt", "0\n", "Add the second file");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit_file("f.txt", "1\n", "Feature work");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("a.txt", "1\n", "Main work");
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge feature", "feature"});
    repo.git({"tag", "v1.0"});
    repo.write("a.txt", "older\n");
    repo.git({"stash", "push", "-q", "-m", "older stash"});
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("t.txt", "1\n", "Topic work");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("b.txt", "1\n", "More main work");
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge topic", "topic"});
    repo.git({"init", "-q", "--bare", remote_dir.path().string()});
    repo.git({"remote", "add", "origin", remote_dir.path().string()});
    repo.git({"push", "-q", "origin", "main"});
    repo.write("a.txt", "stashed\n");
    repo.git({"stash", "push", "-q", "-m", "newer stash"});
    repo.write("s.txt", "staged\n");
    repo.git({"add", "s.txt"});
    repo.write("b.txt", "changed\n");
    repo.write("u.txt", "untracked\n");
  }
};

// The list index of a commit row in the pane's current list.
uint64_t index_of_row(Pane& p, uint32_t row) { return p.view().list_model(*p.history()).index_of(CommitItem{row}); }

uint32_t row_of(Pane& p, const std::string& hex) { return *p.history()->row_of(*zorv_git::Oid::from_hex(hex)); }

TEST(GraphView, TheRowsShowTheLanesChipsStashesAndWorkInProgress) {
  ShowcaseRepo showcase;
  Pane p;
  auto shaper = zorv_ui::testing::use_kit_fonts(p.t());
  p.open(showcase.repo.path(), {1200, 420});
  ASSERT_TRUE(p.wait_ready());
  ASSERT_TRUE(p.wait_decoded());
  auto capture = frame::gpu::WindowCapture::attach(p.window->platform_window(), *shaper, p.app().asset_source());
  ASSERT_TRUE(capture.has_value()) << capture.error().message();
  p.draw();
  const auto& shot = (*capture)->last_frame();
  if (const char* dir = std::getenv("ZORV_TEST_SCREENSHOTS")) (void)shot.save_png(std::string(dir) + "/graph.png");

  // Each stash row sits directly above the commit it was made on, the newer one first.
  auto h = p.history();
  const auto& stashes = *p.view().stash_rows();
  ASSERT_EQ(stashes.size(), 2u);
  EXPECT_EQ(stashes[0].message, "On main: newer stash");
  EXPECT_EQ(stashes[0].anchor, *h->head_row);
  for (const StashRow& stash : stashes) {
    auto tile = p.window->bounds_of(frame::ElementId("stash-row", stash.number));
    auto commit = p.window->bounds_of(frame::ElementId("commit", stash.anchor));
    ASSERT_TRUE(tile && commit) << stash.message;
    EXPECT_EQ(tile->origin.y + kRowHeight, commit->origin.y) << stash.message;
  }

  // The first lane's colour runs between the nodes: lane 0 is 24 px into the Graph cell.
  const auto layout = *p.view().layout();
  const float lane0 = layout.refs_width + 24;
  const auto merge = p.window->bounds_of(frame::ElementId("commit", 0));
  ASSERT_TRUE(merge.has_value());
  const auto colour = zorv_ui::testing::rgba8(
      zorv_ui::theme::Theme::global(p.app()).lane(lane_slot(h->layout.node(1).colour)));
  // Midway between the merge's 12 px dot (y 10 to 22) and the next row's 24 px avatar (y 36 to 60),
  // clear of the halo each node wears.
  const auto between = shot.pixel(static_cast<uint32_t>(lane0), static_cast<uint32_t>(merge->origin.y + 29));
  EXPECT_TRUE(zorv_ui::testing::near(between, colour, 24));
}

// Where the element tree puts a text: its box and the stretch of it that shows. The tree is JSON;
// the showcase's texts need no escapes.
struct PlacedText {
  frame::Bounds bounds, visible;
  std::string first_colour, last_colour;  // of its first and last run, as "#rrggbbaa"
};
std::optional<PlacedText> placed_text(const std::string& tree, const std::string& text, float near_y) {
  const std::string key = "{\"text\":\"" + text + "\",";
  for (size_t at = tree.find(key); at != std::string::npos; at = tree.find(key, at + 1)) {
    float b[4], v[4];
    const char* bounds = std::strstr(tree.c_str() + at, "\"bounds\":[");
    const char* visible = std::strstr(tree.c_str() + at, "\"visible\":[");
    if (!bounds || !visible) return std::nullopt;
    if (std::sscanf(bounds, "\"bounds\":[%f,%f,%f,%f]", &b[0], &b[1], &b[2], &b[3]) != 4) return std::nullopt;
    if (std::sscanf(visible, "\"visible\":[%f,%f,%f,%f]", &v[0], &v[1], &v[2], &v[3]) != 4) return std::nullopt;
    if (b[1] < near_y || b[1] >= near_y + kRowHeight) continue;
    PlacedText out{{{b[0], b[1]}, {b[2], b[3]}}, {{v[0], v[1]}, {v[2], v[3]}}, {}, {}};
    const size_t runs_end = tree.find("]}", at);
    for (size_t c = tree.find("\"color\":\"", at); c < runs_end; c = tree.find("\"color\":\"", c + 1)) {
      out.last_colour = tree.substr(c + 9, 9);
      if (out.first_colour.empty()) out.first_colour = out.last_colour;
    }
    return out;
  }
  return std::nullopt;
}

// Each text of a commit row sits in its own column: the message and the author from their
// column's left edge, the date and the id against their column's right edge, each line
// centred in the row, the message cut where the Author column begins.
TEST(GraphView, EachTextOfARowSitsInItsColumn) {
  ShowcaseRepo showcase;
  zorv_testing::TempDir dump;
  for (float width : {1200.0f, 900.0f}) {
    Pane p;
    auto shaper = zorv_ui::testing::use_kit_fonts(p.t());
    // The id column is off unless chosen; each call turns a column over from the state it names.
    p.app().set_global(columns::with_column_shown(columns::Choices{}, columns::Column::Sha, false));
    p.open(showcase.repo.path(), {width, 420});
    ASSERT_TRUE(p.wait_ready());
    ASSERT_TRUE(p.wait_decoded());
    p.window->window().dump_element_tree_to(dump.path() / "tree.json");
    p.draw();
    const std::string tree = p.window->window().element_tree_json();
    const auto layout = *p.view().layout();
    ASSERT_TRUE(layout.author_shown && layout.date_shown && layout.sha_shown) << width;
    auto h = p.history();
    const float message = *layout.edge_x(columns::Column::Graph), author = *layout.edge_x(columns::Column::Author);
    const float sha = *layout.edge_x(columns::Column::Sha);
    const float right = layout.pane_width - columns::kRightSpace;
    for (uint32_t r = 0; r < 4; ++r) {
      const auto row = p.window->bounds_of(frame::ElementId("commit", r));
      const auto* details = p.view().details().entry(*h, r);
      ASSERT_TRUE(row && details) << r;
      ASSERT_EQ(row->origin.x, 0) << "the columns' edges are from the pane's left edge";
      const float middle = row->origin.y + kRowHeight / 2;
      const std::string line = details->summary + (details->body_line.empty() ? "" : "  " + details->body_line);
      const auto summary = placed_text(tree, line, row->origin.y);
      const auto name = placed_text(tree, details->author, row->origin.y);
      const auto id = placed_text(tree, repo::short_id(*commit_at(*h, r)).str(), row->origin.y);
      ASSERT_TRUE(summary && name && id) << r;
      EXPECT_EQ(summary->bounds.origin.x, message) << r;
      EXPECT_EQ(name->bounds.origin.x, author) << r;
      EXPECT_FLOAT_EQ(id->bounds.origin.x + id->bounds.size.width, right) << r;
      for (const PlacedText* t : {&*summary, &*name, &*id}) {
        EXPECT_FLOAT_EQ(t->bounds.origin.y + t->bounds.size.height / 2, middle) << r;
      }
      EXPECT_LE(summary->visible.origin.x + summary->visible.size.width, author - 8) << r;
      EXPECT_LE(name->visible.origin.x + name->visible.size.width, author + layout.author_width - 8) << r;
      // The date, whatever its text, ends against the id's column.
      const float date = *layout.edge_x(columns::Column::Date);
      bool dated = false;
      for (size_t at = tree.find("{\"text\":\""); at != std::string::npos; at = tree.find("{\"text\":\"", at + 1)) {
        const size_t from = at + 9, to = tree.find('"', from);
        const auto t = placed_text(tree, tree.substr(from, to - from), row->origin.y);
        // A day label wider than the column reaches out to the left and is cut at its edge.
        const float end = t ? t->bounds.origin.x + t->bounds.size.width : 0;
        if (!t || end <= date || end > sha + 0.01f || t->bounds.origin.x >= sha) continue;
        dated = true;
        EXPECT_GE(t->visible.origin.x, date) << r;
        EXPECT_FLOAT_EQ(t->bounds.origin.x + t->bounds.size.width, sha) << r;
        EXPECT_FLOAT_EQ(t->bounds.origin.y + t->bounds.size.height / 2, middle) << r;
      }
      EXPECT_TRUE(dated) << r;
    }
  }
}

// The painted cells share their looks between rows: a theme switch paints every text in the
// new theme's colours and a column made wider moves the texts after it and cuts those before.
TEST(GraphView, ThePaintedCellsFollowAThemeSwitchAndAColumnsWidth) {
  ShowcaseRepo showcase;
  zorv_testing::TempDir dump;
  Pane p;
  auto shaper = zorv_ui::testing::use_kit_fonts(p.t());
  const auto shown = columns::with_column_shown(columns::Choices{}, columns::Column::Sha, false);
  p.app().set_global(shown);
  p.open(showcase.repo.path(), {1200, 420});
  ASSERT_TRUE(p.wait_ready());
  ASSERT_TRUE(p.wait_decoded());
  p.window->window().dump_element_tree_to(dump.path() / "tree.json");
  auto hex = [](frame::Hsla c) {
    const frame::Rgba v = c.to_rgba();
    auto byte = [](float x) { return static_cast<unsigned>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255)); };
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(v.r), byte(v.g), byte(v.b), byte(v.a));
  };
  auto h = p.history();
  const uint32_t r = 1;
  const auto* details = p.view().details().entry(*h, r);
  ASSERT_TRUE(details);
  const std::string id = repo::short_id(*commit_at(*h, r)).str();
  for (bool dark : {false, true, false}) {
    p.app().set_global(zorv_ui::theme::Theme(dark, false));
    p.window->window().refresh();
    p.draw();
    const auto& theme = zorv_ui::theme::Theme::global(p.app());
    const std::string tree = p.window->window().element_tree_json();
    const auto row = p.window->bounds_of(frame::ElementId("commit", r));
    ASSERT_TRUE(row);
    const auto name = placed_text(tree, details->author, row->origin.y);
    const auto sha = placed_text(tree, id, row->origin.y);
    ASSERT_TRUE(name && sha) << dark;
    EXPECT_EQ(name->first_colour, hex(theme.text_muted)) << dark;
    EXPECT_EQ(sha->first_colour, hex(theme.text_muted)) << dark;
    // The author's badge: its fill and its ring in this theme's colours.
    const auto node = p.window->bounds_of(frame::ElementId("node", r));
    ASSERT_TRUE(node) << dark;
    std::optional<frame::Quad> fill, ring;
    for (const frame::Quad& q : p.window->scene().quads()) {
      if (q.bounds != *node) continue;
      (q.border_widths.top > 0 ? ring : fill) = q;
    }
    ASSERT_TRUE(fill && ring) << dark;
    EXPECT_EQ(fill->background.color, theme.avatar(zorv_ui::components::avatar::avatar_slot(details->author))) << dark;
    EXPECT_EQ(ring->border_colors.top, theme.lane(lane_slot(h->layout.node(r).colour))) << dark;
    if (!details->body_line.empty()) {
      const auto line = placed_text(tree, details->summary + "  " + details->body_line, row->origin.y);
      ASSERT_TRUE(line) << dark;
      EXPECT_EQ(line->last_colour, hex(theme.text_muted)) << dark;
    }
  }

  for (uint32_t author_width : {260u, 120u}) {
    p.app().set_global(columns::with_width(shown, columns::Column::Author, author_width));
    p.draw();
    p.draw();  // the header and the rows meet the new layout
    const auto layout = *p.view().layout();
    ASSERT_EQ(layout.author_width, static_cast<float>(author_width));
    const std::string tree = p.window->window().element_tree_json();
    const auto row = p.window->bounds_of(frame::ElementId("commit", r));
    ASSERT_TRUE(row);
    const float author = *layout.edge_x(columns::Column::Author);
    const auto name = placed_text(tree, details->author, row->origin.y);
    const auto line = placed_text(
        tree, details->summary + (details->body_line.empty() ? "" : "  " + details->body_line), row->origin.y);
    ASSERT_TRUE(name && line) << author_width;
    EXPECT_EQ(name->bounds.origin.x, author) << author_width;
    EXPECT_LE(name->visible.origin.x + name->visible.size.width, author + layout.author_width - 8) << author_width;
    EXPECT_LE(line->visible.origin.x + line->visible.size.width, author - 8) << author_width;
  }
}

TEST(GraphView, ContentStatesBeforeAndAfterTheHistory) {
  // Loading: nothing for 300 ms, then the notice, then the rows once the history is in.
  {
    zorv_testing::GitRepo repo;
    repo.commit_file("a.txt", "1\n", "first");
    Pane p(/*manual_workers=*/true);
    p.open(repo.path());
    p.draw();
    EXPECT_EQ(p.text_in(), "");
    p.t().advance_clock(std::chrono::milliseconds(299));
    p.draw();
    EXPECT_EQ(p.text_in(), "");
    p.t().advance_clock(std::chrono::milliseconds(1));
    p.draw();
    EXPECT_EQ(p.text_in(), "Loading history\u2026");
    EXPECT_FALSE(p.window->bounds_of("graph-header").has_value());
    ASSERT_TRUE(p.wait([&] {
      p.manual->run_until_idle();
      return p.open_repo().history_loaded();
    }));
    p.draw();
    p.draw();
    EXPECT_TRUE(p.window->bounds_of("graph-header").has_value());
    EXPECT_TRUE(p.window->bounds_of(frame::ElementId("commit", 0)).has_value());
  }
  // A history that arrives within 300 ms is never preceded by the notice.
  {
    zorv_testing::GitRepo repo;
    repo.commit_file("a.txt", "1\n", "first");
    Pane p(/*manual_workers=*/true);
    p.open(repo.path());
    ASSERT_TRUE(p.wait([&] {
      p.manual->run_until_idle();
      return p.open_repo().history_loaded();
    }));
    p.t().advance_clock(std::chrono::milliseconds(400));
    p.draw();
    EXPECT_THAT(p.text_in(), Not(HasSubstr("Loading")));
  }
  // A folder that is no repository.
  {
    zorv_testing::TempDir dir;
    Pane p;
    p.open(dir.path());
    ASSERT_TRUE(p.wait([&] { return p.open_repo().history_error() != nullptr; }));
    p.draw();
    const std::string text = p.text_in();
    EXPECT_THAT(text, HasSubstr("Could not open the repository"));
    EXPECT_THAT(text, HasSubstr(p.open_repo().history_error()->message()));
    EXPECT_FALSE(p.window->bounds_of("graph-header").has_value());
  }
  // No commits and nothing hidden: the list holds the WIP row alone.
  {
    zorv_testing::GitRepo repo;
    Pane p;
    p.open(repo.path());
    ASSERT_TRUE(p.wait_ready());
    p.draw();
    EXPECT_TRUE(p.window->bounds_of("wip").has_value());
    EXPECT_THAT(p.text_in(), Not(HasSubstr("Every branch is hidden")));
  }
  // Every branch hidden: the filter bar offers to show everything again.
  {
    zorv_testing::GitRepo repo;
    repo.commit_file("a.txt", "1\n", "first");
    Pane p;
    zorv_store::store::RepoState state;
    state.hidden_branches = {"refs/heads/main"};
    state.show_tags = false;
    repo::SavedRepoState saved;
    saved.state = state;
    p.open(repo.path(), {1200, 600}, {}, saved);
    ASSERT_TRUE(p.wait([&] { return p.open_repo().history_loaded(); }));
    p.draw();
    ASSERT_EQ(p.history()->row_count, 0u);
    const std::string text = p.text_in();
    EXPECT_THAT(text, HasSubstr("Every branch is hidden"));
    EXPECT_THAT(text, HasSubstr("main hidden \u00b7 Tags hidden"));
    auto button = p.window->bounds_of("show-everything");
    ASSERT_TRUE(button.has_value());
    p.window->click(button->center());
    ASSERT_TRUE(p.wait([&] { return p.history() && p.history()->row_count == 1; }));
    p.draw();
    EXPECT_FALSE(p.window->bounds_of("filter-bar").has_value());
  }
}

// Commits outside the commit-graph ask for a rewrite; it runs only once the first rows are
// on screen, and git accepts the file it wrote.
TEST(GraphView, TheCommitGraphIsWrittenOnlyAfterTheFirstRows) {
  zorv_testing::TempDir dir;
  const char* source = std::getenv("ZORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto path = dir / "repo";
  auto made = zorv_testing::run({"python3", std::string(source) + "/tests/fixtures/synthetic-history", path.string(),
                                 "2500", "--commit-graph", "none"});
  ASSERT_TRUE(made.ok()) << made.err;
  using Status = zorv_git::commit_graph::CommitGraphStatus;

  Pane p;
  p.repo = repo::OpenRepo::create(p.app(), repo::OpenRepo::open(p.workers, path, {}));
  const auto& maintenance = p.open_repo().model()->maintenance();
  ASSERT_TRUE(p.poll([&] { return p.open_repo().history_loaded() && maintenance->latest()->kind == Status::Kind::Skipped; }));
  EXPECT_FALSE(std::filesystem::exists(path / "objects" / "info" / "commit-graphs"));
  EXPECT_FALSE(std::filesystem::exists(path / "objects" / "info" / "commit-graph"));

  ::testing::internal::CaptureStdout();
  p.selection = p.app().new_entity<Selection>([](frame::Context<Selection>&) { return Selection(); });
  p.search = p.app().new_entity<search::CommitSearch>(
      [&](search::CommitSearch::Cx& cx) { return search::CommitSearch(p.repo, p.selection, cx); });
  GraphLaunch launch;
  launch.started = timing::Clock::now();
  p.pane = p.app().new_entity<GraphView>(
      [&](GraphView::Cx& cx) { return GraphView(p.repo, p.selection, p.search, launch, cx); });
  p.window.emplace(p.t().open_view({800, 400}, [pane = p.pane](frame::Window&, frame::App&) {
    return frame::div().size_full().flex().flex_col().child(pane);
  }));
  p.draw();
  p.draw();
  ASSERT_TRUE(p.poll([&] { return maintenance->latest()->kind == Status::Kind::Written; }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("zorv-bench first_rows_ms="), 0u);
  EXPECT_EQ(out.find("first_rows_ms", 12), std::string::npos) << out;  // once
  // Timed from the pane's start instant, not from the clock's epoch.
  EXPECT_LT(std::stod(out.substr(out.find('=') + 1)), 60'000) << out;
  auto verify = zorv_testing::run({"git", "-C", path.string(), "commit-graph", "verify"});
  EXPECT_TRUE(verify.ok()) << verify.err;
}

TEST(GraphView, ColumnChoicesAreSavedOnceTheDragEnds) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "1\n", "first");
  zorv_testing::TempDir root;
  auto store = zorv_store::store::Store::open({root / "config", root / "state", root / "home"}, {});
  ASSERT_TRUE(store.has_value()) << store.error().message();
  Pane p;
  p.open(repo.path(), {1200, 600}, {}, repo::saved_repo_state(*store, repo.path()));
  ASSERT_TRUE(p.wait_ready());
  p.draw();
  auto saved = [&] {
    EXPECT_TRUE(store->flush().has_value());
    return store->snapshot()->ui.graph_columns.author.width;
  };
  auto edge = p.window->bounds_of(frame::ElementId("column-edge", static_cast<uint64_t>(columns::Column::Author)));
  ASSERT_TRUE(edge.has_value());
  const frame::Point<float> grab = edge->center();
  p.window->mouse_move(grab);
  p.window->mouse_down(grab);
  for (float dx : {-10.f, -20.f, -30.f}) {
    p.window->mouse_move({grab.x + dx, grab.y}, frame::MouseButton::Left);
    p.draw();
  }
  EXPECT_TRUE(p.app().has_active_drag());
  EXPECT_TRUE(p.view().columns_changed());
  const uint32_t dragged = *p.app().global<columns::Choices>().columns.author.width;
  EXPECT_EQ(dragged, 128u + 30u);
  EXPECT_EQ(saved(), std::nullopt);  // nothing saved while the drag goes on
  p.window->mouse_up({grab.x - 30, grab.y});
  p.draw();
  EXPECT_FALSE(p.view().columns_changed());
  EXPECT_EQ(saved(), dragged);

  // A double click on the edge drops the stored width again.
  edge = p.window->bounds_of(frame::ElementId("column-edge", static_cast<uint64_t>(columns::Column::Author)));
  p.window->click(edge->center(), frame::MouseButton::Left, {}, 2);
  p.draw();
  EXPECT_EQ(p.app().global<columns::Choices>().columns.author.width, std::nullopt);
  EXPECT_EQ(saved(), std::nullopt);
}

TEST(GraphView, SelectionKeysMoveThroughTheList) {
  ShowcaseRepo showcase;
  Pane p;
  p.open(showcase.repo.path(), {1200, 28 + 4 + 32 * 5});  // five rows in view
  ASSERT_TRUE(p.wait_ready());
  p.draw();
  auto h = p.history();
  auto model = p.view().list_model(*h);
  ASSERT_EQ(model.stashes().size(), 2u);
  auto index = [&] { return model.index_of(*p.view().selected_item(p.app())); };
  auto move = [&](Move m) {
    p.update([&](GraphView& g, GraphView::Cx& cx) { g.move_selection(m, cx); });
    p.draw();
  };
  const uint64_t last = model.length() - 1;
  struct Step {
    Move move;
    uint64_t index;
  } steps[] = {
      {Move::Next, 0},  // nothing selected, changes in the work tree: the first visible row
      {Move::Next, 1},     {Move::PageDown, 6},      {Move::PageDown, last}, {Move::Next, last},
      {Move::PageUp, last - 5}, {Move::First, 0}, {Move::Previous, 0},      {Move::Last, last},
  };
  for (const Step& s : steps) {
    move(s.move);
    EXPECT_EQ(index(), s.index) << static_cast<int>(s.move);
    // The list follows the selection.
    auto rows = p.view().list().visible_rows();
    EXPECT_TRUE(s.index >= rows.start && s.index < rows.end) << s.index;
  }
  // A click selects the row and takes the keyboard.
  move(Move::First);
  auto merge = p.window->bounds_of(frame::ElementId("commit", 0));
  ASSERT_TRUE(merge.has_value());
  p.window->click(merge->center());
  p.draw();
  EXPECT_EQ(index(), index_of_row(p, 0));
  EXPECT_TRUE(p.view().focus_handle().is_focused(p.window->window()));
}

// A row that carries thousands of branches shows one chip and the count of the others; its
// floating strip runs past the pane's right edge, with a few dozen chips rather than all.
TEST(GraphView, ARowOfThousandsOfLabelsShowsItsOverflowChip) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "1\n", "First");
  const std::string tip = repo.commit_file("a.txt", "2\n", "Second");
  std::string commands;
  for (int i = 0; i < 3000; ++i) commands += "create refs/heads/many/" + std::to_string(i) + " " + tip + "\n";
  repo.git({"update-ref", "--stdin"}, commands);
  // The headless shaper, whose glyphs are the characters: text_in reads them back.
  Pane p;
  p.open(repo.path(), {1200, 420});
  ASSERT_TRUE(p.wait_ready());
  p.draw();
  const uint32_t head = *p.history()->head_row;
  const auto cell = p.window->bounds_of(frame::ElementId("labels", head));
  ASSERT_TRUE(cell.has_value());
  const std::string shown = p.text_in(*cell);
  EXPECT_THAT(shown, ::testing::StartsWith("main"));
  EXPECT_THAT(shown, ::testing::HasSubstr("+3000"));

  p.window->mouse_move(cell->center());
  p.draw();
  ASSERT_EQ(p.view().hovered_row(), head);
  const auto strip = p.window->bounds_of(frame::ElementId("label-strip", head));
  ASSERT_TRUE(strip.has_value());
  const float pane = p.view().layout()->pane_width;
  EXPECT_GE(strip->origin.x + strip->size.width, pane);
  EXPECT_LT(strip->origin.x + strip->size.width, 10 * pane);
  // The strip starts with the current branch, then the others in order.
  EXPECT_THAT(p.text_in(*strip), ::testing::HasSubstr("mainmany/0many/1many/10many/100"));
}

// The strip counts on every chip being at least kMinChipWidth wide, the shortest name too.
TEST(GraphView, NoRefChipIsNarrowerThanTheStripCountsOn) {
  zorv_ui::testing::KitApp kit;
  auto shaper = zorv_ui::testing::use_kit_fonts(kit.t);
  using zorv_ui::components::ref_label::RefLabel;
  using zorv_ui::components::ref_label::RefLabelKind;
  const RefLabelKind kinds[] = {RefLabelKind::Current, RefLabelKind::Local, RefLabelKind::Remote, RefLabelKind::Tag,
                                RefLabelKind::Detached};
  auto w = kit.t.open_view({400, 100}, [&](frame::Window&, frame::App&) {
    auto row = frame::h_flex();
    for (size_t i = 0; i < std::size(kinds); ++i)
      row = std::move(row).child(
          frame::div().id(frame::ElementId("chip", i)).flex_none().child(RefLabel{.label = "i", .kind = kinds[i]}));
    return row;
  });
  w.draw();
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const auto chip = w.bounds_of(frame::ElementId("chip", i));
    ASSERT_TRUE(chip.has_value());
    EXPECT_GE(chip->size.width, labels::kMinChipWidth) << i;
  }
}

// A commit folded away by the main-line view selects the merge that holds it, and the first
// history that shows it again selects it again.
TEST(GraphView, TheSelectionFollowsACommitThroughFolds) {
  testing::MergedRepo fixture;
  Pane p;
  p.open(fixture.repo.path());
  ASSERT_TRUE(p.wait_ready());
  p.draw();
  const auto s1 = *zorv_git::Oid::from_hex(fixture.s1);
  const auto m = *zorv_git::Oid::from_hex(fixture.m);
  const uint32_t side = row_of(p, fixture.s1);
  p.update([&](GraphView& g, GraphView::Cx& cx) { g.select_item(CommitItem{side}, cx); });
  auto selected = [&] { return std::get<SelectedCommit>(p.selection.read(p.app()).value()); };
  const uint64_t first = p.history()->load_number;

  auto filter = p.open_repo().filter();
  filter.main_line_only = true;
  p.update([&](GraphView& g, GraphView::Cx& cx) { g.apply_filter(filter, cx); });
  ASSERT_TRUE(p.wait([&] { return p.history()->load_number != first; }));
  p.draw();
  EXPECT_EQ(selected().id, m);
  EXPECT_EQ(selected().row, row_of(p, fixture.m));
  EXPECT_EQ(selected().generation, p.history()->load_number);

  const uint64_t folded = p.history()->load_number;
  filter.main_line_only = false;
  p.update([&](GraphView& g, GraphView::Cx& cx) { g.apply_filter(filter, cx); });
  ASSERT_TRUE(p.wait([&] { return p.history()->load_number != folded; }));
  p.draw();
  EXPECT_EQ(selected().id, s1);
  EXPECT_EQ(selected().row, row_of(p, fixture.s1));
}

// The job decodes the rows in view with a margin of one screen, and is asked again only when
// scrolling comes within half a margin of what it decoded.
TEST(GraphView, RowDetailsAreRequestedForTheRowsInViewWithMargins) {
  zorv_testing::TempDir dir;
  const char* source = std::getenv("ZORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto path = dir / "repo";
  auto made = zorv_testing::run({"python3", std::string(source) + "/tests/fixtures/synthetic-history", path.string(),
                                 "10000", "--commit-graph", "single"});
  ASSERT_TRUE(made.ok()) << made.err;
  Pane p;
  p.open(path, {1200, 28 + 640});  // 20 rows in view
  ASSERT_TRUE(p.wait([&] { return p.open_repo().history_loaded() && p.view().layout().has_value(); }));
  auto scroll_to = [&](uint32_t row) {
    // The list's index of row r is r + 1 (the WIP row comes first, no stashes).
    p.update([&](GraphView& g, GraphView::Cx&) { auto list = g.list(); list.scroll_to_offset(double(row + 1) * 32 + 4); });
    p.draw();
    return *p.view().details().last_request();
  };
  using Request = RowDetailsCache::Request;
  const uint64_t g = p.history()->load_number;
  EXPECT_EQ(scroll_to(100), (Request{g, 68, 152}));
  EXPECT_EQ(scroll_to(110), (Request{g, 68, 152}));
  EXPECT_EQ(scroll_to(117), (Request{g, 85, 169}));
  EXPECT_EQ(scroll_to(0).first, 0u);
  EXPECT_EQ(scroll_to(9990).end, 10000u);
}

// Scrolling over every row of a long history, twice: what the pane keeps between frames (the
// decoded rows, the shaped texts, the frame's storage) stays within its bounds, and the second
// pass, over rows all seen before, keeps no more than the first.
TEST(GraphView, AScrollOverEveryRowKeepsItsCachesBounded) {
  zorv_testing::TempDir dir;
  const char* source = std::getenv("ZORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto path = dir / "repo";
  auto made =
      zorv_testing::run({"python3", std::string(source) + "/tests/fixtures/synthetic-history", path.string(), "800"});
  ASSERT_TRUE(made.ok()) << made.err;
  Pane p;
  constexpr uint32_t kInView = 20;
  p.open(path, {1200, 28 + 4 + kInView * 32});
  ASSERT_TRUE(p.wait([&] { return p.open_repo().history_loaded() && p.view().layout().has_value(); }));
  const uint32_t rows = static_cast<uint32_t>(p.history()->row_count);
  struct Kept {
    size_t decoded = 0, texts = 0, arena = 0;
  };
  auto pass = [&] {
    Kept most;
    for (uint32_t top = 0; top + kInView <= rows; top += kInView) {
      p.update([&](GraphView& g, GraphView::Cx&) {
        auto list = g.list();
        list.scroll_to_offset(double(top + 1) * 32 + 4);
      });
      p.draw();
      // Wait for the rows in view to have their texts, as a reader would.
      EXPECT_TRUE(p.wait([&] {
        p.draw();
        auto h = p.history();
        for (uint32_t r = top; r < top + kInView; ++r)
          if (!p.view().details().entry(*h, r)) return false;
        return true;
      })) << top;
      const auto& latest = p.view().details().latest();
      most.decoded = std::max(most.decoded, latest->entries.size());
      most.texts = std::max(most.texts, p.window->window().text_system().cached_entries());
      most.arena = std::max(most.arena, p.window->window().frame_arena_bytes());
    }
    return most;
  };
  const Kept first = pass();
  const Kept second = pass();
  // The decoded range is the rows in view and a margin of at least 32 rows on each side.
  EXPECT_LE(first.decoded, kInView + 2 + 2 * 32);
  EXPECT_GE(first.decoded, kInView);
  // Two frames' texts: about ten per row.
  EXPECT_LE(first.texts, 2 * 10 * (kInView + 2));
  EXPECT_LE(second.decoded, first.decoded);
  EXPECT_LE(second.texts, first.texts);
  EXPECT_LE(second.arena, first.arena);
}

// Under a commit-graph whose commits the object store has lost, the rows still load: those
// whose commits cannot be read say so, and the window says once that objects are missing,
// not again for the same rows of a reload.
TEST(GraphView, RowsWhoseCommitsCannotBeReadSaySoAndTheWindowTellsOnce) {
  zorv_testing::TempDir dir;
  const auto path = dir / "repo";
  auto made =
      zorv_testing::run({"python3", std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/damaged-history",
                         path.string(), "graph-fake-id", "--commits", "40"});
  ASSERT_TRUE(made.ok()) << made.err;
  const std::string fake = made.out.substr(0, made.out.find('\n'));
  Pane p;
  using zorv_ui::components::toast::Toaster;
  frame::Entity<Toaster> toaster = Toaster::global(p.app());
  p.open(path, {1200, 28 + 32 * 45});  // every row in view
  ASSERT_TRUE(p.wait_ready());
  ASSERT_TRUE(p.wait_decoded());
  p.draw();
  const auto details = p.view().details().latest();
  ASSERT_EQ(details->unreadable.size(), 1u);
  const uint32_t row = details->unreadable.front();
  const auto id = graph::commit_at(*p.history(), row);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->hex(), fake);
  EXPECT_TRUE(p.window->bounds_of(frame::ElementId("unreadable", row)).has_value());
  EXPECT_FALSE(p.window->bounds_of(frame::ElementId("unreadable", row + 1)).has_value());
  EXPECT_THAT(p.text_in(), HasSubstr("Could not read this commit"));
  const auto told = [&] {
    std::vector<std::string> out;
    for (const auto& toast : toaster.read(p.app()).toasts()) out.push_back(toast.text.str());
    return out;
  };
  EXPECT_EQ(told(), std::vector<std::string>{unreadable_commit_text("repo", *id)});

  // A reload decodes the rows again and finds them unreadable again.
  const uint64_t before = p.history()->load_number;
  p.repo.update(p.app(), [](repo::OpenRepo& r, auto& cx) {
    auto filter = r.filter();
    filter.hide_tags = !filter.hide_tags;
    r.set_filter(std::move(filter), cx);
  });
  ASSERT_TRUE(p.wait([&] {
    p.draw();
    const auto latest = p.view().details().latest();
    return p.history()->load_number != before && latest->load_number == p.history()->load_number &&
           !latest->unreadable.empty();
  }));
  EXPECT_EQ(told().size(), 1u);
}

}  // namespace
}  // namespace zorv_app::graph
