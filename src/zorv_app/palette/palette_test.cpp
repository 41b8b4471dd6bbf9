/*
 * Tests the command palette from its ranking function up to the palette as drawn in a headless
 * window. Lower tests build entries by hand or from registered commands and compare titles, hints
 * and order. The others go through PaletteWindow, which hosts the palette over a small view: input
 * is sent as keys, text or pointer events, a frame is drawn, and then the palette's state, its
 * element bounds or the shared log are read. The log collects what reached the view beneath, so an
 * empty one shows that the palette kept an event to itself.
 */
#include "zorv_app/palette/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::palette {
namespace {

namespace act = commands;
using commands::CommandGroup;

// The lookup is dereferenced unchecked, so the id must be a registered command. The key hint is
// read from the app at this moment, so a later keymap change needs a new entry.
PaletteEntry command(std::string_view id, frame::App& app) {
  return PaletteEntry::from_command(*commands::command_by_id(id), app);
}

// Passing {} as the action gives an item that holds a null MenuAction, enough for tests that only
// look at the entry. The label also becomes the entry's id, which is how recent lists refer to
// menu items.
PaletteEntry menu_item(std::string label, std::function<void(frame::Window&, frame::App&)> action,
                       std::optional<std::string> disabled_reason = std::nullopt, bool disabled = false) {
  std::optional<frame::SharedString> detail;
  if (disabled_reason) detail = frame::SharedString(*disabled_reason);
  auto item = std::make_shared<FlatMenuItem>(FlatMenuItem{
      std::move(label), std::move(detail),
      action ? std::make_shared<const zorv_ui::components::menu::MenuAction>(std::move(action)) : nullptr, disabled});
  return PaletteEntry::in_group(CommandGroup::Repository, item);
}

// The order holds indexes into these same entries, so both must come from the same list.
std::vector<std::string> titles(std::span<const PaletteEntry> entries, const std::vector<size_t>& order) {
  std::vector<std::string> out;
  for (size_t i : order) out.emplace_back(entries[i].title.view());
  return out;
}

TEST(PaletteRanking, OrdersByTailScoreRecencyAndEntryOrder) {
  frame::headless::TestApp t;
  // The menu item stands first on purpose: with an empty query it must end up last, which entry
  // order alone would not produce.
  std::vector<PaletteEntry> entries = {menu_item("Apply stash", {}), command("repo.fetch", t.app()),
                                       command("repo.pull", t.app()), command("repo.push", t.app()),
                                       command("repo.force-push", t.app())};
  struct Case {
    std::string query;
    // Ids, newest first. A command goes by its registered id and a menu item by its label, so both
    // kinds can stand in one list.
    std::vector<std::string> recent;
    std::vector<std::string> expected;
  };
  // In the second case "Apply stash" is the second most recent entry and still comes last, so for
  // an empty query the move to the tail outranks recency. In the "pu" cases recency lifts Push
  // over Pull.
  const Case cases[] = {
      {"", {}, {"Fetch", "Pull", "Push", "Force push…", "Apply stash"}},
      {"", {"repo.push", "Apply stash", "repo.pull"}, {"Push", "Pull", "Fetch", "Force push…", "Apply stash"}},
      // White space only keeps everything at score 0, but menu items are no longer moved down.
      {"  ", {}, {"Apply stash", "Fetch", "Pull", "Push", "Force push…"}},
      {"pu", {}, {"Pull", "Push", "Force push…"}},
      {"pu", {"repo.push"}, {"Push", "Pull", "Force push…"}},
      // "Fetch" scores 8 (7 for the word start, 1 for the t); "Force push…" only matches the f.
      {"ft", {}, {"Fetch"}},
      {"a s", {}, {"Apply stash"}},
      {"zzz", {}, {}},
  };
  for (const auto& c : cases) {
    // Every case fails on the same line, so the query is added to the message to tell them apart.
    SCOPED_TRACE("query \"" + c.query + "\"");
    EXPECT_EQ(titles(entries, rank_entries(entries, c.recent, c.query)), c.expected);
  }
}

TEST(PaletteEntries, FromCommandsAndMenuItems) {
  frame::headless::TestApp t;
  PaletteEntry fetch = command("repo.fetch", t.app());
  EXPECT_EQ(fetch.id.view(), "repo.fetch");
  EXPECT_EQ(fetch.title.view(), "Fetch");
  EXPECT_EQ(fetch.key_hint, frame::SharedString("Ctrl+Shift+F"));
  EXPECT_EQ(fetch.group_name, "Repository");
  EXPECT_FALSE(fetch.disabled_reason.has_value());

  // An empty key list takes the binding away. The command is then built afresh, because the entry
  // made above keeps the hint it was given.
  t.app().set_global(commands::Keymap::build(*commands::KeymapFile::parse("[repo]\nfetch = []\n")));
  EXPECT_FALSE(command("repo.fetch", t.app()).key_hint.has_value());

  PaletteEntry blame = menu_item("Blame", {}, "the commit deletes the file", true);
  EXPECT_EQ(blame.id.view(), "Blame");
  EXPECT_EQ(blame.disabled_reason, frame::SharedString("the commit deletes the file"));
  // A disabled item without a reason still gets a disabled_reason, while the enabled one below has
  // none, so the presence of the optional marks an entry as disabled.
  EXPECT_EQ(menu_item("Blame", {}, std::nullopt, true).disabled_reason, frame::SharedString(""));
  EXPECT_FALSE(menu_item("Blame", {}).disabled_reason.has_value());
}

// A main window stand-in: a root that takes Fetch and Pull, an editor-like element with its
// own focus inside it, and the palette drawn over both.
struct PaletteWindow {
  // Declared first because the initializers of the focus handles call app(), which reads it.
  // Members are destroyed in reverse, so the window goes before the palette and the app. The
  // view's handlers capture this, so the object must stay where it was built.
  zorv_ui::testing::KitApp kit;
  std::vector<std::string> log;
  frame::FocusHandle graph = app().focus_handle();
  frame::FocusHandle box = app().focus_handle();
  frame::Entity<Palette> palette;
  // Optional because the window is opened in the constructor body, after the palette that its view
  // shows has been made.
  std::optional<frame::headless::TestWindow> w;

  explicit PaletteWindow(std::optional<zorv_store::store::Store> store = std::nullopt) {
    // Installed before any window exists, so that the key presses of the tests can be resolved to
    // actions.
    commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app());
    palette = app().new_entity<Palette>([&](Palette::Cx& cx) { return Palette(cx, store); });
    w.emplace(kit.t.open_view({1000, 700}, [this](frame::Window&, frame::App&) {
      // Makes a handler that logs a fixed word. The first parameter is generic so that one helper
      // serves both actions and mouse events, and the word is captured by value because the
      // handler outlives this call.
      auto note = [this](std::string what) {
        return [this, what](const auto&, frame::Window&, frame::App&) { log.push_back(what); };
      };
      return frame::div()
          .size_full()
          .key_context("ZorvWindow")
          .on_action<act::zorv::Fetch>(note("fetch"))
          .on_action<act::zorv::Pull>(note("pull"))
          .on_action<act::zorv::TogglePalette>([this](const auto&, frame::Window& win, frame::App& a) {
            // The entries are collected as an argument, so before open runs and moves the focus to
            // the filter field. Collected afterwards, they would reflect what the filter can reach
            // and not what the user was working in.
            palette.update(a, [&](Palette& p, Palette::Cx& cx) { p.open(command_entries(win, a), win, cx); });
          })
          .child(frame::div()
                     .id("graph")
                     .key_context("Graph")
                     .track_focus(graph)
                     .w(frame::px(200))
                     .h(frame::px(100))
                     .on_action<act::graph::SelectFirst>(note("first")))
          .child(frame::div().id("box").key_context("CommitBox").track_focus(box).w(frame::px(200)).h(frame::px(100)))
          .child(frame::div()
                     .id("under")
                     .absolute()
                     .inset(frame::px(0))
                     .on_mouse_down(frame::MouseButton::Right, note("right press"))
                     .on_hover([this](bool now, frame::Window&, frame::App&) {
                       // The callback also reports the pointer leaving; only its arrival is
                       // logged. This element spans the whole root and is added before the
                       // palette, so it lies over the graph and the box but under the palette.
                       if (now) log.push_back("hover");
                     }))
          .child(palette);
    }));
  }
  frame::App& app() { return kit.app(); }
  frame::Window& window() { return w->window(); }
  const Palette& get() { return palette.read(app()); }
  // Draws after the change, so that bounds and pointer targets looked up next belong to the new
  // state.
  template <class F>
  void update(F&& fn) {
    palette.update(app(), [&](Palette& p, Palette::Cx& cx) { fn(p, cx); });
    w->draw();
  }
  // Goes past the toggle action and its collection of commands, so a test can supply entries of
  // its own.
  void open(std::vector<PaletteEntry> entries) {
    update([&](Palette& p, Palette::Cx& cx) { p.open(std::move(entries), window(), cx); });
  }
  // The text goes to whatever has the focus, so the palette must be open for it to reach the
  // filter.
  void type(std::string_view text) {
    w->input_text(text);
    w->draw();
  }
  // Titles in display order. The entry list is dereferenced unchecked, so call this after the
  // palette has been opened.
  std::vector<std::string> shown() { return titles(*get().entries(), get().matches()); }
};

TEST(PaletteCommands, OnlyWhatTheFocusCanReachIsOffered) {
  PaletteWindow p;
  // Collects the entries anew on each call, so the answer follows the current focus.
  auto offered = [&](std::string_view id) {
    for (const auto& e : command_entries(p.window(), p.app())) {
      if (e.id.view() == id) return true;
    }
    return false;
  };
  // The frame is drawn before asking, so that the lookup works on one that knows the new focus.
  p.window().focus(p.graph);
  p.w->draw();
  EXPECT_TRUE(offered("repo.fetch"));
  EXPECT_TRUE(offered("graph.select-first"));
  EXPECT_FALSE(offered("repo.push"));        // no handler anywhere
  EXPECT_FALSE(offered("palette.toggle"));   // never offered, though handled
  EXPECT_FALSE(offered("graph.select-next"));  // not a palette command
  // The box has no handlers of its own. Fetch stays on offer through the root that contains it,
  // while the graph is only a sibling, so its command drops out.
  p.window().focus(p.box);
  p.w->draw();
  EXPECT_TRUE(offered("repo.fetch"));
  EXPECT_FALSE(offered("graph.select-first"));
}

TEST(PaletteKeys, OpenFilterRunAndGiveTheFocusBack) {
  PaletteWindow p;
  p.window().focus(p.graph);
  p.w->draw();
  p.w->keystrokes("secondary-k");
  p.w->draw();
  ASSERT_TRUE(p.get().is_open());
  // Fetch and Pull come from the root and the third from the focused graph. The toggle action has
  // a handler on the root too but is left out.
  EXPECT_EQ(p.shown(), (std::vector<std::string>{"Fetch", "Pull", "Select the newest commit"}));
  EXPECT_TRUE(p.get().filter_field().read(p.app()).focus_handle().is_focused(p.window()));

  p.type("pu");
  EXPECT_EQ(p.shown(), (std::vector<std::string>{"Pull"}));
  p.w->keystrokes("enter");
  p.w->draw();
  // The word is logged by the root's handler, so the action was dispatched to the view beneath and
  // not handled inside the palette.
  EXPECT_EQ(p.log, (std::vector<std::string>{"pull"}));
  EXPECT_FALSE(p.get().is_open());
  EXPECT_TRUE(p.graph.is_focused(p.window()));
  EXPECT_EQ(p.get().recent_ids(), std::vector<std::string>{"repo.pull"});

  // Reopened: unfiltered, the recently run entry first; the palette's key closes it again.
  p.w->keystrokes("secondary-k");
  p.w->draw();
  EXPECT_EQ(p.shown(), (std::vector<std::string>{"Pull", "Fetch", "Select the newest commit"}));
  EXPECT_EQ(p.get().highlighted(), 0u);
  // With three rows, up from row 0 wraps to row 2, and the two downs that follow go to 0 and then
  // to 1.
  p.w->keystrokes("up");
  EXPECT_EQ(p.get().highlighted(), 2u);
  p.w->keystrokes("down down");
  EXPECT_EQ(p.get().highlighted(), 1u);
  p.w->keystrokes("secondary-k");
  p.w->draw();
  EXPECT_FALSE(p.get().is_open());
  EXPECT_TRUE(p.graph.is_focused(p.window()));

  // Escape closes too; enter with nothing matching does nothing and keeps the palette open.
  p.w->keystrokes("secondary-k");
  p.type("zzz");
  EXPECT_TRUE(p.get().matches().empty());
  p.w->keystrokes("enter");
  p.w->draw();
  EXPECT_TRUE(p.get().is_open());
  // The single entry is the "pull" from the first run.
  EXPECT_EQ(p.log.size(), 1u);
  p.w->keystrokes("escape");
  p.w->draw();
  EXPECT_FALSE(p.get().is_open());
}

TEST(PaletteRun, RecentIdsAndEntryKinds) {
  PaletteWindow p;
  // Each kind of entry adds a different amount (1, 100 or 1000), so the total tells which ones
  // ran.
  int called = 0;
  std::vector<PaletteEntry> entries;
  for (int i = 0; i < 25; ++i) {
    entries.push_back(menu_item("Item " + std::to_string(i), [&called](frame::Window&, frame::App&) { ++called; }));
  }
  entries.push_back(menu_item("Blame", [&called](frame::Window&, frame::App&) { called += 100; }, "deleted", true));
  auto callback = std::make_shared<const std::function<void(frame::Window&, frame::App&)>>(
      [&called](frame::Window&, frame::App&) { called += 1000; });
  entries.push_back(PaletteEntry{CallbackAction{callback}, "Checkout x", "Checkout x", std::nullopt, std::nullopt,
                                 "Branch"});
  // Looks the row up by title each time, because every run changes the recent order and with it
  // the row numbers. A title that is not shown yields the list's size and fails the check, which
  // leaves only this lambda, not the test.
  auto run_titled = [&](const std::string& title) {
    p.open(entries);
    auto shown = p.shown();
    size_t row = static_cast<size_t>(std::find(shown.begin(), shown.end(), title) - shown.begin());
    ASSERT_LT(row, shown.size()) << title;
    p.update([&](Palette& palette, Palette::Cx& cx) { palette.run(row, p.window(), cx); });
  };
  for (int i = 0; i < 25; ++i) run_titled("Item " + std::to_string(i));
  EXPECT_EQ(called, 25);
  // Items 0 to 24 run in turn, and the list goes from "Item 24" down to "Item 5". That is 24 - 5 +
  // 1 = 20 ids, with the five oldest dropped.
  ASSERT_EQ(p.get().recent_ids().size(), kMaxRecent);
  EXPECT_EQ(p.get().recent_ids().front(), "Item 24");
  EXPECT_EQ(p.get().recent_ids().back(), "Item 5");

  // Running an entry again moves it to the front without a second copy.
  run_titled("Item 10");
  EXPECT_EQ(p.get().recent_ids().front(), "Item 10");
  EXPECT_EQ(std::count(p.get().recent_ids().begin(), p.get().recent_ids().end(), "Item 10"), 1);
  EXPECT_EQ(p.get().recent_ids().size(), kMaxRecent);

  // Disabled entries and stale rows are not run and keep the palette open.
  p.open(entries);
  p.type("blame");
  // Blame is the only match and so row 0. Enter therefore hits a disabled entry, and row 7 below
  // is past the end.
  ASSERT_EQ(p.shown(), std::vector<std::string>{"Blame"});
  p.w->keystrokes("enter");
  p.update([&](Palette& palette, Palette::Cx& cx) { palette.run(7, p.window(), cx); });
  EXPECT_TRUE(p.get().is_open());
  // 25 first runs plus the second run of "Item 10"; the disabled entry would have added 100.
  EXPECT_EQ(called, 26);
  EXPECT_EQ(p.get().recent_ids().front(), "Item 10");

  // A callback entry is called with the window.
  p.update([&](Palette& palette, Palette::Cx& cx) { palette.close(p.window(), cx); });
  run_titled("Checkout x");
  EXPECT_EQ(called, 1026);
  EXPECT_EQ(p.get().recent_ids().front(), "Checkout x");
}

TEST(PaletteView, BodyAndRows) {
  PaletteWindow p;
  std::vector<PaletteEntry> entries;
  // Twelve rows of 32 px need 384 px, more than the 320 px list, so the last two start out of
  // view.
  for (int i = 0; i < 12; ++i) entries.push_back(menu_item("Item " + std::to_string(i), {}));
  p.open(entries);
  auto list = p.w->bounds_of("palette-commands");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size.height, 320);
  EXPECT_EQ(list->size.width, 578);  // 580 inside its 1 px border
  auto first_row = p.w->bounds_of(frame::ElementId("command", 0));
  ASSERT_TRUE(first_row.has_value());
  EXPECT_EQ(first_row->size.height, 32);
  EXPECT_EQ(first_row->origin.y, 52 + 1 + 40 + 1);

  // Down past the tenth row scrolls the list to keep the highlight in view.
  for (int i = 0; i < 11; ++i) p.w->keystrokes("down");
  p.w->draw();
  EXPECT_EQ(p.get().highlighted(), 11u);
  EXPECT_TRUE(p.w->bounds_of(frame::ElementId("command", 11)).has_value());
  // Ten rows fit, so bringing row 11 into view pushes row 0 out, and it then has no bounds at all.
  EXPECT_FALSE(p.w->bounds_of(frame::ElementId("command", 0)).has_value());

  // A click on a row runs it; a press on the backdrop closes the palette.
  p.update([&](Palette& palette, Palette::Cx& cx) { palette.close(p.window(), cx); });
  // The entries add 1 and 10, so exactly 10 means that the second ran once and the first did not.
  int clicked = 0;
  p.open({menu_item("One", [&](frame::Window&, frame::App&) { ++clicked; }),
          menu_item("Two", [&](frame::Window&, frame::App&) { clicked += 10; })});
  auto two = p.w->bounds_of(frame::ElementId("command", 1));
  ASSERT_TRUE(two.has_value());
  p.w->click(two->center());
  p.w->draw();
  EXPECT_EQ(clicked, 10);
  EXPECT_FALSE(p.get().is_open());
  p.open({menu_item("One", {})});
  p.w->click({10, 650});
  p.w->draw();
  EXPECT_FALSE(p.get().is_open());

  p.open({menu_item("One", {})});
  p.type("nothing like it");
  // Without a match the list element is gone, not merely empty.
  EXPECT_FALSE(p.w->bounds_of("palette-commands").has_value());

  // What lies beneath the open palette takes no pointer event, on the backdrop or the panel.
  p.log.clear();
  // The right button is used because that is what the element beneath listens for. Unlike the left
  // click above, it must leave the palette open.
  for (frame::Point<float> at : {frame::Point<float>{10, 650}, frame::Point<float>{500, 80}}) {
    p.w->mouse_move(at);
    p.w->mouse_down(at, frame::MouseButton::Right);
    p.w->mouse_up(at, frame::MouseButton::Right);
    p.w->draw();
  }
  EXPECT_TRUE(p.get().is_open());
  EXPECT_EQ(p.log, std::vector<std::string>{});
  p.update([&](Palette& palette, Palette::Cx& cx) { palette.close(p.window(), cx); });
  // The update above has already drawn a frame without the palette, so the move enters the element
  // beneath first and the press follows, which fixes the order of the log.
  p.w->mouse_move({10, 640});
  p.w->mouse_down({10, 640}, frame::MouseButton::Right);
  EXPECT_EQ(p.log, (std::vector<std::string>{"hover", "right press"})) << "once it is closed, the pointer reaches it";
}

TEST(PaletteView, RowsAreKitListRowsWithWholeKeyHints) {
  PaletteWindow p;
  // 120 wide letters cannot fit in the row, so something has to be cut. The hint is set by hand
  // because a menu item brings none.
  PaletteEntry long_title = menu_item(std::string(120, 'T'), {});
  long_title.key_hint = frame::SharedString("Ctrl+Shift+Alt+K");
  p.open({long_title, menu_item("Two", {})});
  const zorv_ui::theme::Theme& theme = zorv_ui::theme::Theme::global(p.app());
  auto first = p.w->bounds_of(frame::ElementId("command", 0));
  auto second = p.w->bounds_of(frame::ElementId("command", 1));
  ASSERT_TRUE(first && second);
  // The highlighted row rests on the selected fill; the others on nothing until hovered.
  EXPECT_EQ(zorv_ui::components::testing::fill_of(p.window(), frame::ElementId("command", 0)), theme.row_selected);
  EXPECT_FALSE(zorv_ui::components::testing::fill_of(p.window(), frame::ElementId("command", 1)).has_value());
  p.w->mouse_move(second->center());
  p.w->draw();
  EXPECT_EQ(zorv_ui::components::testing::fill_of(p.window(), frame::ElementId("command", 1)), theme.hover);

  // The title gives way; the key hint is whole and ends 16 px short of the row's right edge.
  std::u32string text = zorv_ui::components::testing::glyphs_in(p.window().scene(), *first);
  // The glyphs are joined without the gaps between columns, so the group name runs straight into
  // the key hint.
  EXPECT_TRUE(text.ends_with(U"RepositoryCtrl+Shift+Alt+K")) << std::string(text.end() - 26, text.end());
  // Ends up at the last glyph in scene order that lies within the first row. It points into the
  // scene's own storage, so no frame may be drawn before it is used.
  const frame::GlyphSprite* last = nullptr;
  for (const frame::GlyphSprite& g : p.window().scene().glyphs())
    if (first->contains({g.origin.x, g.origin.y - 1})) last = &g;
  ASSERT_TRUE(last);
  EXPECT_FLOAT_EQ(last->origin.x + 12 * 0.5f, first->origin.x + first->size.width - 16);
}

TEST(PaletteStore, RecentIdsComeFromAndGoToTheUiState) {
  zorv_store::store::testing::TestDirs dirs;
  auto store = zorv_store::store::Store::open(dirs.dirs, {});
  ASSERT_TRUE(store.has_value()) << store.error().message();
  // The change shows up in the store's snapshots only later. The wait below is needed because the
  // palette takes its recent ids when it is constructed.
  store->update_ui_state(zorv_store::store::ui_change::SetRecentCommands{{"repo.fetch"}});
  zorv_store::store::testing::wait_for(*store, [](const auto& s) { return !s.ui.recent_commands.empty(); });
  PaletteWindow p(*store);
  EXPECT_EQ(p.get().recent_ids(), std::vector<std::string>{"repo.fetch"});
  // Nothing has been focused here, yet Pull must be offered, so handlers on the root count without
  // any focus.
  p.open(command_entries(p.window(), p.app()));
  p.type("pull");
  p.w->keystrokes("enter");
  // Running Pull puts its id before the stored one. The write is not immediate, so the test waits
  // for two ids before comparing their order.
  auto snap = zorv_store::store::testing::wait_for(*store, [](const auto& s) { return s.ui.recent_commands.size() == 2; });
  EXPECT_EQ(snap->ui.recent_commands, (std::vector<std::string>{"repo.pull", "repo.fetch"}));
}

}  // namespace
}  // namespace zorv_app::palette
