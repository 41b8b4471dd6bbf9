/*
 * Checks the layout record from the table conversion up to a divider driven by the mouse. Tables
 * of cases cover reading and writing the table, pixel sizes and fractions; the saving tests use a
 * real store in a temporary place and read back what reached it. Those that need a running drag
 * start one in the framework as well as calling begin_drag, because saving asks the framework and
 * resizing asks the snapshot. Each test or case starts with a fresh application.
 */
#include "zorv_app/layout/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "frame/app.h"
#include "frame/headless/headless.h"
#include "frame/window.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::layout {
namespace {

using Sizes = std::map<std::string, uint32_t>;
using Flags = std::map<std::string, bool>;
// Above the largest maximum in the slot table, 10000, so only a slot's own bounds can cut the
// size.
constexpr float kNoLimit = 100000;

struct Fixture {
  frame::headless::TestApp t;
  frame::App& app() { return t.app(); }
  // Needs an installed record, whereas size() below also works without one and then gives the
  // default.
  Shared& shared() { return app().global<Shared>(); }
  std::optional<uint32_t> size(LayoutSlot slot) { return Shared::current(app()).size(slot); }
};

// A store in a temporary place, and what it holds of the layout table once it has caught up.
struct StoreFixture {
  // Declared before the store because members are built in order and the store opens in these
  // directories. They are also destroyed after it.
  zorv_store::store::testing::TestDirs dirs;
  zorv_store::store::Store store = *zorv_store::store::Store::open(dirs.dirs, {});
  LayoutTable saved() {
    // An update may still be on its way to the store, so the snapshot is taken only after a flush.
    EXPECT_TRUE(store.flush().has_value());
    auto snapshot = store.snapshot();
    return {snapshot->ui.layout_sizes, snapshot->ui.layout_flags};
  }
};

TEST(WindowLayout, ReadsAndWritesTheLayoutTable) {
  struct Case {
    const char* name;
    Sizes sizes;
    Flags flags;
    bool sidebar_hidden, inspector_hidden, command_log_hidden, files_as_tree;
    std::optional<uint32_t> sidebar, staging;
    Flags written;  // the flags to_table gives back
  } cases[] = {
      {"empty", {}, {}, false, false, true, false, {}, {}, {}},
      {"log open", {}, {{"command_log_open", true}}, false, false, false, false, {}, {}, {{"command_log_open", true}}},
      {"log closed", {}, {{"command_log_open", false}}, false, false, true, false, {}, {}, {}},
      {"hidden and tree",
       {{"sidebar", 250}, {"staging", 600}, {"unknown", 3}},
       {{"sidebar_hidden", true}, {"inspector_hidden", true}, {"files_as_tree", true}, {"other", true}},
       true, true, true, true, 250, 600,
       {{"sidebar_hidden", true}, {"inspector_hidden", true}, {"files_as_tree", true}}},
      {"false flags", {}, {{"sidebar_hidden", false}, {"files_as_tree", false}}, false, false, true, false, {}, {}, {}},
  };
  // The "log closed" case reads command_log_open = false as hidden = true, which is the default,
  // so nothing is written back. Stored false flags vanish from the table in the same way.
  for (const Case& c : cases) {
    WindowLayout l = WindowLayout::from_table({c.sizes, c.flags});
    EXPECT_EQ(l.sidebar_hidden, c.sidebar_hidden) << c.name;
    EXPECT_EQ(l.inspector_hidden, c.inspector_hidden) << c.name;
    EXPECT_EQ(l.command_log_hidden, c.command_log_hidden) << c.name;
    EXPECT_EQ(l.files_as_tree, c.files_as_tree) << c.name;
    EXPECT_EQ(l.size(LayoutSlot::Sidebar), c.sidebar) << c.name;
    EXPECT_EQ(l.size(LayoutSlot::Staging), c.staging) << c.name;
    LayoutTable back = l.to_table();
    EXPECT_EQ(back.flags, c.written) << c.name;
    // The unknown key is dropped on reading, so the sizes come back without it.
    Sizes sizes = c.sizes;
    sizes.erase("unknown");
    EXPECT_EQ(back.sizes, sizes) << c.name;
  }
}

TEST(SharedLayout, ResizingAPixelSlot) {
  // The steps of a case run one after the other on the same record, each starting from what the
  // last one left, while the snapshot stays as it was before the first.
  struct Step {
    float size;
    float limit;
    std::optional<uint32_t> stored;
    bool hidden;
  };
  // For the hidden inspector at 350, a drag to 500 shows it at 350, since it was hidden when the
  // drag began. 149 is then below half of its minimum of 300 and hides it again, still at 350.
  // Without a drag there is no snapshot, so collapsing leaves the stored size alone and showing
  // takes the size asked for, within the bounds.
  struct Case {
    const char* name;
    LayoutSlot slot;
    bool drag;                           // a drag began before the steps
    std::optional<uint32_t> before;      // the size when it began
    bool hidden_before;
    std::vector<Step> steps;
  } cases[] = {
      {"collapse keeps the former size, then shows at the pointer",
       LayoutSlot::Sidebar, true, 300, false, {{99, kNoLimit, 300, true}, {250, kNoLimit, 250, false}}},
      {"collapse of a slot never set", LayoutSlot::Sidebar, true, std::nullopt, false,
       {{99, kNoLimit, std::nullopt, true}}},
      {"100 px shows again", LayoutSlot::Sidebar, true, 300, false, {{60, kNoLimit, 300, true}, {100, kNoLimit, 200, false}}},
      {"a hidden inspector comes back at its size", LayoutSlot::Inspector, true, 350, true,
       {{500, kNoLimit, 350, false}, {149, kNoLimit, 350, true}}},
      {"collapse without a drag keeps the size", LayoutSlot::Sidebar, false, 300, false, {{99, kNoLimit, 300, true}}},
      {"bounds", LayoutSlot::Sidebar, false, std::nullopt, false,
       {{150, kNoLimit, 200, false}, {500, kNoLimit, 420, false}, {300, 150, 200, false}, {260.5f, kNoLimit, 261, false}}},
      {"command log", LayoutSlot::CommandLog, false, std::nullopt, false,
       {{59, kNoLimit, std::nullopt, true}, {60, kNoLimit, 120, false}, {500, 300, 300, false}}},
      {"a pane's slot never hides", LayoutSlot::CommitBox, false, std::nullopt, false,
       {{10, kNoLimit, 64, false}, {300.4f, 250, 250, false}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    WindowLayout start;
    start.sizes[static_cast<size_t>(c.slot)] = c.before;
    // The command log is not set here and so starts hidden by default. Its step to 59 keeps it
    // hidden with no size, and 60, half of its minimum of 120, shows it at 120.
    if (c.slot == LayoutSlot::Sidebar) start.sidebar_hidden = c.hidden_before;
    if (c.slot == LayoutSlot::Inspector) start.inspector_hidden = c.hidden_before;
    Shared::load(start.to_table(), std::nullopt, f.app());
    if (c.drag) Shared::begin_drag(c.slot, f.app());
    for (const Step& s : c.steps) {
      Shared::resize_slot(c.slot, s.size, s.limit, f.app());
      // current returns a copy, so it has to be read again after each step.
      WindowLayout now = Shared::current(f.app());
      EXPECT_EQ(now.size(c.slot), s.stored) << c.name << " at " << s.size;
      EXPECT_EQ(now.panel_hidden(c.slot), s.hidden) << c.name << " at " << s.size;
    }
  }
}

TEST(SharedLayout, SettingAFraction) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // A margin of 0 is raised to 0.2, which turns 0.1 into 200 and 0.95 into 800, while 0.6666
  // rounds to 667. A margin of 112/400 is 0.28 and gives 280; one of 0.7 is cut to 0.5, which
  // leaves 500 as the only result. Fractions that are not finite, and pixel slots, store nothing.
  struct Case {
    LayoutSlot slot;
    float fraction;
    float margin;
    std::optional<uint32_t> stored;
  } cases[] = {
      {LayoutSlot::Diff, 0.1f, 0, 200},
      {LayoutSlot::Diff, 0.95f, 0, 800},
      {LayoutSlot::Diff, 0.5f, 0, 500},
      {LayoutSlot::Diff, 0.6666f, 0, 667},
      {LayoutSlot::Staging, 0.1f, 112.0f / 400, 280},
      {LayoutSlot::CompareCommits, 0.9f, 0.7f, 500},
      {LayoutSlot::Diff, kNan, 0, std::nullopt},
      {LayoutSlot::Diff, kInf, 0, std::nullopt},
      {LayoutSlot::Diff, -kInf, 0, std::nullopt},
      {LayoutSlot::CommitBox, 0.5f, 0, std::nullopt},
      {LayoutSlot::Lists, 0.5f, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // No record is loaded: the setter installs the defaults itself, or returns before that when it
    // refuses the value.
    Fixture f;
    Shared::set_fraction(c.slot, c.fraction, c.margin, f.app());
    EXPECT_EQ(f.size(c.slot), c.stored) << static_cast<int>(c.slot) << " " << c.fraction;
  }
}

TEST(SharedLayout, SavesOnceNoDragIsRunning) {
  Fixture f;
  StoreFixture s;
  Shared::load({}, s.store, f.app());

  // While the framework drags, nothing is sent however often the record changes.
  auto drag = std::make_unique<frame::ActiveDrag>();
  // begin_drag only takes the snapshot. Without a drag in the framework too, the first
  // save_if_changed would send the size and drop the snapshot.
  drag->type = frame::type_key<SlotDrag>();
  f.app().start_drag(std::move(drag));
  Shared::begin_drag(LayoutSlot::Inspector, f.app());
  Shared::resize_slot(LayoutSlot::Inspector, 400, kNoLimit, f.app());
  Shared::save_if_changed(f.app());
  Shared::resize_slot(LayoutSlot::Inspector, 420, kNoLimit, f.app());
  Shared::save_if_changed(f.app());
  EXPECT_TRUE(f.shared().dirty);
  EXPECT_TRUE(f.shared().drag.has_value());
  // The store still has nothing, although the record changed twice and a save was asked for twice.
  EXPECT_TRUE(s.saved().sizes.empty());

  f.app().cancel_drag();
  Shared::save_if_changed(f.app());
  EXPECT_FALSE(f.shared().dirty);
  EXPECT_FALSE(f.shared().drag.has_value());
  // Only the last size arrives. No flag comes with it, because neither 400 nor 420 hides the
  // inspector.
  EXPECT_EQ(s.saved().sizes, (Sizes{{"inspector", 420}}));
  EXPECT_TRUE(s.saved().flags.empty());

  // A reset removes the key; back at the defaults the table is empty.
  Shared::reset_slot(LayoutSlot::Inspector, f.app());
  LayoutTable saved = s.saved();
  EXPECT_TRUE(saved.sizes.empty());
  EXPECT_TRUE(saved.flags.empty());
}

TEST(SharedLayout, AtQuitWhatChangedIsSentEvenMidDrag) {
  Fixture f;
  StoreFixture s;
  Shared::load({}, s.store, f.app());
  // Nothing has changed since loading, so this call sends nothing.
  Shared::save_at_quit(f.app());
  EXPECT_TRUE(s.saved().sizes.empty());

  auto drag = std::make_unique<frame::ActiveDrag>();
  drag->type = frame::type_key<SlotDrag>();
  f.app().start_drag(std::move(drag));
  Shared::begin_drag(LayoutSlot::Sidebar, f.app());
  Shared::resize_slot(LayoutSlot::Sidebar, 300, kNoLimit, f.app());
  // save_if_changed would return here because the drag is still running; this call does not ask
  // about it.
  Shared::save_at_quit(f.app());
  EXPECT_FALSE(f.shared().dirty);
  EXPECT_EQ(s.saved().sizes, (Sizes{{"sidebar", 300}}));
}

TEST(SharedLayout, PanelTogglesWriteOnlyTrueFlags) {
  Fixture f;
  StoreFixture s;
  Shared::load({}, s.store, f.app());
  Shared::set_shown(0, true, f.app());
  EXPECT_EQ(s.saved().flags, (Flags{{"sidebar_hidden", true}}));
  Shared::set_shown(0, false, f.app());
  // Showing the panel again takes the key out of the store, so the table sent replaces the old
  // flags and is not merged into them.
  EXPECT_TRUE(s.saved().flags.empty());

  Shared::set_shown(2, false, f.app());
  Shared::set_files_as_tree(true, f.app());
  EXPECT_EQ(s.saved().flags, (Flags{{"command_log_open", true}, {"files_as_tree", true}}));
  // There is no panel 3, so the record must stay as it was.
  Shared::set_shown(3, true, f.app());
  EXPECT_EQ(Shared::current(f.app()), WindowLayout::from_table({{}, {{"command_log_open", true}, {"files_as_tree", true}}}));
}

TEST(SharedLayout, ASetterWithoutARecordInstallsTheDefaults) {
  Fixture f;
  // This read installs nothing, so it is the setter below that creates the record.
  EXPECT_EQ(Shared::current(f.app()), WindowLayout{});
  Shared::set_shown(1, true, f.app());
  EXPECT_TRUE(Shared::current(f.app()).inspector_hidden);
  EXPECT_FALSE(f.shared().store.has_value());
  EXPECT_FALSE(f.shared().dirty);  // saved, with nowhere to send it
}

TEST(SharedLayout, TheDividerBeginsADragAndADoubleClickResets) {
  Fixture f;
  WindowLayout start;
  start.sizes[static_cast<size_t>(LayoutSlot::Lists)] = 300;
  Shared::load(start.to_table(), std::nullopt, f.app());
  f.app().set_global(zorv_ui::theme::Theme(false, false));
  auto w = f.t.open_view({400, 200}, [](frame::Window& window, frame::App& app) {
    // split leaves its placing to the pane, so the test puts the divider at 100 px itself.
    return frame::div().size_full().flex().child(split(LayoutSlot::Lists, false, window, app).absolute().left(frame::px(100)));
  });
  f.t.run_until_parked();
  // The divider's element id is the slot's key.
  auto bounds = w.bounds_of(frame::ElementId("lists"));
  ASSERT_TRUE(bounds.has_value());
  frame::Point<float> at = bounds->center();

  w.mouse_down(at);
  // Moving 20 px with the button held is what starts the drag; pressing alone is not relied on.
  w.mouse_move({at.x + 20, at.y}, frame::MouseButton::Left);
  f.t.run_until_parked();
  ASSERT_TRUE(f.app().has_active_drag());
  ASSERT_NE(f.app().active_drag_payload<SlotDrag>(), nullptr);
  EXPECT_EQ(f.app().active_drag_payload<SlotDrag>()->slot, LayoutSlot::Lists);
  ASSERT_TRUE(f.shared().drag.has_value());
  EXPECT_EQ(f.shared().drag->first, LayoutSlot::Lists);
  w.mouse_up({at.x + 20, at.y});
  f.t.run_until_parked();
  EXPECT_FALSE(f.app().has_active_drag());
  // The size stays at 300 because no pane here reacts to the moves; the divider itself does not
  // resize anything.
  EXPECT_EQ(f.size(LayoutSlot::Lists), 300u);

  // A single click must leave the size alone. The double click removes it instead of storing a
  // default, so the pane falls back to its own.
  w.click(at, frame::MouseButton::Left, {}, 1);
  EXPECT_EQ(f.size(LayoutSlot::Lists), 300u);
  w.click(at, frame::MouseButton::Left, {}, 2);
  EXPECT_EQ(f.size(LayoutSlot::Lists), std::nullopt);
}

}  // namespace
}  // namespace zorv_app::layout
