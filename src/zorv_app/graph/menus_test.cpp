#include "zorv_app/graph/menus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zorv_app/graph/graph_view.h"
#include "zorv_app/graph/pane_testing.h"

namespace zorv_app::graph {
namespace {

using ::testing::HasSubstr;
using testing::Pane;
using zorv_ui::components::menu::ContextMenu;

// The labels of a menu list; a separator is "-", a submenu "name[entries]".
std::string outline(const std::vector<MenuItem>& items) {
  std::string out;
  for (const MenuItem& item : items) {
    if (!out.empty()) out += ", ";
    if (item.is_separator()) {
      out += "-";
    } else if (item.is_submenu()) {
      out += std::string(item.label.view()) + "[" + outline(item.children) + "]";
    } else {
      out += item.label.view();
    }
  }
  return out;
}

// Stub builders that say what they were asked.
struct Stubs {
  std::vector<std::optional<std::string>> previous;  // the previous commit of each commit menu
  size_t commit_entries = 2;
  bool with_undo = true;
  bool empty_ref_menus = false;

  MenuBuilders builders() {
    MenuBuilders b;
    b.commit_menu = [this](const zorv_git::Oid& id, const std::optional<zorv_git::Oid>& prev) {
      previous.push_back(prev ? std::optional<std::string>(prev->hex()) : std::nullopt);
      std::vector<MenuItem> out;
      for (size_t i = 0; i < commit_entries; ++i) out.push_back(MenuItem::make_action("c" + std::to_string(i)));
      (void)id;
      return out;
    };
    b.ref_menu = [this](RefKind, const std::string& name, std::vector<MenuItem> extra) {
      if (empty_ref_menus) return std::vector<MenuItem>();
      std::vector<MenuItem> out{MenuItem::make_action("checkout " + name)};
      return with_section(std::move(out), std::move(extra));
    };
    b.stash_menu = [](const zorv_git::Oid&) { return std::vector<MenuItem>{MenuItem::make_action("Apply stash")}; };
    b.undo_item = [this]() -> std::optional<MenuItem> {
      if (!with_undo) return std::nullopt;
      return MenuItem::make_action("Undo commit");
    };
    return b;
  }
};

struct MenuPane {
  zorv_testing::GitRepo repo;
  std::string base, tip;
  Pane p;
  Stubs stubs;

  // A line of three commits; `refs` more branches on the newest; a stash on the oldest.
  explicit MenuPane(int refs = 0) {
    ContextMenu::bind_keys(p.app());
    base = repo.commit_file("a.txt", "1\n", "base");
    repo.commit_file("a.txt", "2\n", "middle");
    tip = repo.commit_file("a.txt", "3\n", "tip");
    for (int i = 0; i < refs; ++i) repo.git({"branch", "b" + std::to_string(i)});
    p.open(repo.path(), {1000, 400});
    EXPECT_TRUE(p.wait_ready());
    p.draw();
  }
  void use_stubs() {
    p.update([&](GraphView& g, GraphView::Cx&) { g.set_menu_builders(stubs.builders()); });
  }
  frame::Point<float> centre_of(const frame::ElementId& id) { return p.window->bounds_of(id)->center(); }
  // A menu still open would take the click: escape closes it first.
  void right_click(frame::Point<float> at) {
    if (p.view().menu().is_open()) {
      p.window->keystrokes("escape");
      p.draw();
    }
    p.window->click(at, frame::MouseButton::Right);
    p.draw();
  }
  std::optional<frame::Entity<ContextMenu>> open_menu() { return p.view().menu().menu(); }
  std::string shown() {
    auto menu = open_menu();
    return menu ? outline(menu->read(p.app()).items()) : std::string("(closed)");
  }
  std::string palette() { return outline(p.view().palette_items(p.app())); }
  void select(const GraphItem& item) {
    p.update([&](GraphView& g, GraphView::Cx& cx) { g.select_item(item, cx); });
    p.draw();
  }
};

constexpr const char* kView =
    "View[Show only the current branch and its upstream, Hide remote branches, Hide tags]";

TEST(GraphMenus, RowMenusByWhatWasClicked) {
  MenuPane m;
  m.use_stubs();
  // A commit row: its entries, its refs, then the undo entry and View; the row becomes selected
  // and the commit selected before is offered for comparison.
  m.select(CommitItem{2});
  m.right_click(m.centre_of(frame::ElementId("commit", 0)));
  EXPECT_EQ(m.shown(), std::string("c0, c1, -, main[checkout main, -, Focus on main, Hide main], -, Undo commit, ") + kView);
  ASSERT_EQ(m.stubs.previous.size(), 1u);
  EXPECT_EQ(m.stubs.previous[0], m.base);
  // A branch's submenu has its kind's icon, as a tag's and a remote branch's have theirs.
  for (const MenuItem& item : m.open_menu()->read(m.p.app()).items()) {
    if (item.label.view() == "main") {
      EXPECT_EQ(item.icon, std::optional<zorv_ui::IconName>(zorv_ui::IconName::Branch));
    }
  }
  EXPECT_EQ(std::get<SelectedCommit>(m.p.selection.read(m.p.app()).value()).row, 0u);

  // The work-in-progress row and the space below the last row: the undo entry and View.
  m.right_click(m.centre_of("wip"));
  EXPECT_EQ(m.shown(), std::string("Undo commit, ") + kView);
  m.select(CommitItem{1});
  auto last = m.p.window->bounds_of(frame::ElementId("commit", 2));
  m.right_click({last->center().x, last->bottom() + 40});
  EXPECT_EQ(m.shown(), std::string("Undo commit, ") + kView);
  EXPECT_EQ(std::get<SelectedCommit>(m.p.selection.read(m.p.app()).value()).row, 1u);

  // Ref menus that come back empty leave no ref section and no extra separator.
  m.stubs.empty_ref_menus = true;
  m.stubs.with_undo = false;
  m.use_stubs();
  m.right_click(m.centre_of(frame::ElementId("commit", 0)));
  EXPECT_EQ(m.shown(), std::string("c0, c1, -, ") + kView);
  // Without any builder (the actions not there yet) a commit row offers its refs' filters and View.
  m.p.update([](GraphView& g, GraphView::Cx&) { g.set_menu_builders({}); });
  m.right_click(m.centre_of(frame::ElementId("commit", 0)));
  EXPECT_EQ(m.shown(), std::string("main[Focus on main, Hide main], -, ") + kView);
}

TEST(GraphMenus, RefsBeyondTheRoomGoIntoMoreRefs) {
  MenuPane m(6);  // main and b0..b5 on the newest commit
  m.stubs.commit_entries = 6;
  m.stubs.with_undo = false;
  m.use_stubs();
  m.right_click(m.centre_of(frame::ElementId("commit", 0)));
  auto menu = m.open_menu();
  ASSERT_TRUE(menu.has_value());
  const auto& items = menu->read(m.p.app()).items();
  // 6 entries, no undo: h = 7, the room 5 keeps 4 ref submenus and folds 3 into "More refs".
  std::vector<std::string> labels;
  for (const auto& item : items) labels.emplace_back(item.is_separator() ? "-" : item.label.view());
  EXPECT_EQ(labels, (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4", "c5", "-", "b0", "b1", "b2", "b3",
                                              "More refs", "-", "View"}));
  EXPECT_EQ(items[11].children.size(), 3u);
}

TEST(GraphMenus, ThePaletteOffersWhatTheGraphCommandsDoNot) {
  MenuPane m;
  m.use_stubs();
  // Nothing hidden: every filter choice is one of the four commands.
  m.select(CommitItem{0});
  EXPECT_EQ(m.palette(), "c0, c1, -, main[checkout main, -, Focus on main, Hide main]");
  m.select(WipItem{});
  EXPECT_EQ(m.palette(), "");
  // Hidden branches add the entries that show each again; "Show everything" is a command, and so
  // is showing the one branch hidden, which shows everything.
  auto filter = m.p.open_repo().filter();
  filter.hidden.insert("refs/heads/other");
  m.p.update([&](GraphView& g, GraphView::Cx& cx) { g.apply_filter(filter, cx); });
  EXPECT_EQ(m.palette(), "");
  filter.hidden.insert("refs/heads/third");
  m.p.update([&](GraphView& g, GraphView::Cx& cx) { g.apply_filter(filter, cx); });
  EXPECT_EQ(m.palette(), "Show other, Show third");
}

TEST(GraphMenus, TheDemonstrationMenusOpenTheFirstBranchesSubmenu) {
  MenuPane m;
  m.use_stubs();
  bool loaded = false;
  m.p.update([&](GraphView& g, GraphView::Cx& cx) { loaded = g.show_ref_menu(false, m.p.window->window(), cx); });
  m.p.draw();
  EXPECT_TRUE(loaded);
  auto menu = m.open_menu();
  ASSERT_TRUE(menu.has_value());
  const auto& open = menu->read(m.p.app());
  ASSERT_EQ(open.open_path().size(), 1u);
  EXPECT_EQ(open.items()[open.open_path()[0]].label, "main");

  m.p.update([&](GraphView& g, GraphView::Cx& cx) { g.show_ref_menu(true, m.p.window->window(), cx); });
  m.p.draw();
  menu = m.open_menu();
  ASSERT_TRUE(menu.has_value());
  const auto& ref = menu->read(m.p.app());
  EXPECT_EQ(outline(ref.items()),
            std::string("checkout main, -, Commit ") + m.tip.substr(0, 7) +
                "[c0, c1], View[Focus on main, Hide main, -, Show only the current branch and its upstream, Hide "
                "remote branches, Hide tags]");
  ASSERT_EQ(ref.open_path().size(), 1u);
  EXPECT_EQ(ref.items()[ref.open_path()[0]].label.view(), "Commit " + m.tip.substr(0, 7));
}

TEST(GraphMenus, TheFirstLabelledRowWithOnlyATagOpensNothing) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "1\n", "tagged");
  repo.git({"tag", "v1"});
  repo.commit_file("a.txt", "2\n", "untagged");
  repo.git({"checkout", "-q", "--detach"});
  repo.git({"branch", "-q", "-D", "main"});
  Pane p;
  p.open(repo.path());
  ASSERT_TRUE(p.wait_ready());
  p.draw();
  bool loaded = false;
  p.update([&](GraphView& g, GraphView::Cx& cx) { loaded = g.show_ref_menu(false, p.window->window(), cx); });
  EXPECT_TRUE(loaded);
  EXPECT_FALSE(p.view().menu().is_open());
}

TEST(GraphMenus, TheHeaderMenuShowsHidesAndResetsColumns) {
  MenuPane m;
  auto header = m.p.window->bounds_of("graph-header");
  ASSERT_TRUE(header.has_value());
  m.right_click(header->center());
  auto menu = m.open_menu();
  ASSERT_TRUE(menu.has_value());
  // A 1000 px pane: Author shown by default, Date (900 px) too, SHA not.
  std::vector<std::pair<std::string, bool>> checks;
  for (const auto& item : menu->read(m.p.app()).items()) {
    if (!item.is_separator()) checks.emplace_back(item.label.view(), item.checked);
  }
  EXPECT_EQ(checks, (std::vector<std::pair<std::string, bool>>{{"Branch / Tag", true},
                                                               {"Graph", true},
                                                               {"Message", true},
                                                               {"Author", true},
                                                               {"Date", true},
                                                               {"SHA", false},
                                                               {"Reset columns", false}}));
  const auto& items = menu->read(m.p.app()).items();
  EXPECT_EQ(items[2].detail, frame::SharedString("Always shown"));
  EXPECT_TRUE(items.back().disabled);

  // Choosing SHA shows the column; the row then shows the commit's short id.
  (*items[5].action)(m.p.window->window(), m.p.app());
  m.p.draw();
  EXPECT_TRUE(m.p.view().layout()->sha_shown);
  EXPECT_THAT(m.p.text_in(m.p.window->bounds_of(frame::ElementId("commit", 0))), HasSubstr(m.tip.substr(0, 7)));
  m.right_click(header->center());
  menu = m.open_menu();
  EXPECT_FALSE(menu->read(m.p.app()).items().back().disabled);
  (*menu->read(m.p.app()).items().back().action)(m.p.window->window(), m.p.app());
  m.p.draw();
  EXPECT_FALSE(m.p.view().layout()->sha_shown);
}

}  // namespace
}  // namespace zorv_app::graph
