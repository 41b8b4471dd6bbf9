/*
 * Tests the rebase list at two levels: the plain order model driven by direct calls, and the whole
 * list driven by keys and mouse in a headless window. Both levels use small commits named by one
 * letter, and helpers turn a plan or a row order into a short string such as "a:pick b:drop" or
 * "cba", so a test compares one line of text. Those two strings run in opposite directions, the
 * plan from the oldest commit and the rows from the newest. The window tests share a fixture that
 * installs the keys, builds the list and gives it the keyboard before a test sends input.
 */
#include "zorv_app/integrate/rebase_list.h"

#include <gtest/gtest.h>

#include "frame/window.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_git/workers.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::integrate {
namespace {

using ActionKind = zorv_git::operation::integrate::RebaseAction::Kind;
using PlanError = RebasePlanError::Kind;

// The digit repeated forty times is a full hex id, so its first character gives the commit's
// letter back. It has to be a hex digit, which limits the one-letter commits to a to f.
zorv_git::Oid oid(char digit) { return zorv_git::Oid::from_hex(std::string(40, digit)).value(); }

// Commits "a" (oldest) to the given letter; messages carry a body and a trailing newline.
std::vector<RebaseCandidate> commits(char last) {
  // Built oldest first, the order the list's constructor takes: commits('c') gives a, b, c, which
  // the list shows as c, b, a.
  std::vector<RebaseCandidate> out;
  for (char c = 'a'; c <= last; ++c)
    out.push_back({std::string(1, c), std::string(1, c) + "\n\nbody of " + std::string(1, c) + "\n", oid(c)});
  return out;
}

// The plan as "a:pick b:squash ...", oldest first, or the refusal.
std::string describe(const RebasePlan& plan) {
  // Tells two refusals apart: whatever is not AllDropped reads as NothingToSquashInto, so a new
  // kind of error needs its own word here.
  if (!plan) return plan.error().kind() == PlanError::AllDropped ? "AllDropped" : "NothingToSquashInto";
  std::string out;
  for (const RebaseTodoItem& item : *plan) {
    if (!out.empty()) out += ' ';
    // The first hex digit of the id is the commit's letter, see oid().
    out += item.id.hex().substr(0, 1) + ':';
    switch (item.action.kind) {
      case ActionKind::Pick: out += "pick"; break;
      case ActionKind::Reword: out += "reword=" + item.action.message; break;
      case ActionKind::Edit: out += "edit"; break;
      case ActionKind::Squash: out += "squash"; break;
      case ActionKind::Fixup: out += "fixup"; break;
      case ActionKind::Drop: out += "drop"; break;
    }
  }
  return out;
}

// The summaries run together from the top row down. This stays readable because each test message
// has a single letter as its first line.
std::string rows(const RebaseOrder& order) {
  std::string out;
  for (const RebaseEntry& e : order.entries()) out += e.summary.str();
  return out;
}

TEST(RebaseOrder, RowsAreNewestFirstAndThePlanOldestFirst) {
  RebaseOrder order(commits('c'));
  EXPECT_EQ(rows(order), "cba");
  EXPECT_EQ(order.selected(), 0u);
  // At the start the field holds the message with its trailing newline; the trimmed form appears
  // once a step refills the field.
  EXPECT_EQ(order.field, "c\n\nbody of c\n") << "the field starts with the top commit's message";
  EXPECT_EQ(describe(order.plan()), "a:pick b:pick c:pick");
}

TEST(RebaseOrder, ThePlanRefusesWhatGitCannotCarryOut) {
  struct Step {
    enum { Mark, Move } what;
    // The row the step acts on, counted from the top as the rows stand when the step runs, so an
    // earlier move shifts it.
    size_t a;
    size_t b;  // the mark, or the target row
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string plan;
  };
  // The mark travels as a number so that both kinds of step fit one struct; the loop below casts
  // it back.
  auto mark = [](size_t row, RebaseMark m) { return Step{Step::Mark, row, static_cast<size_t>(m)}; };
  auto move = [](size_t from, size_t to) { return Step{Step::Move, from, to}; };
  // With three commits row 0 is c, row 1 is b and row 2 is a. In the case with the move, a is
  // marked squash and goes to the top, giving rows a, c, b; read from the bottom the plan is b, c,
  // a, and a now has c to meld into. With a dropped and b squashed, b is the oldest kept commit
  // and the plan is refused.
  const std::vector<Case> cases = {
      {"the oldest squashed", {mark(2, RebaseMark::Squash)}, "NothingToSquashInto"},
      {"the oldest fixed up", {mark(2, RebaseMark::Fixup)}, "NothingToSquashInto"},
      {"dropped ones do not count", {mark(2, RebaseMark::Drop), mark(1, RebaseMark::Squash)}, "NothingToSquashInto"},
      {"every row dropped",
       {mark(0, RebaseMark::Drop), mark(1, RebaseMark::Drop), mark(2, RebaseMark::Drop)},
       "AllDropped"},
      {"the order after moves counts, not the dates",
       {mark(2, RebaseMark::Squash), move(2, 0)},
       "b:pick c:pick a:squash"},
      {"a squash above a kept commit melds into it",
       {mark(0, RebaseMark::Squash), mark(1, RebaseMark::Drop), mark(2, RebaseMark::Edit)},
       "a:edit b:drop c:squash"},
      {"fixup above a pick", {mark(1, RebaseMark::Fixup)}, "a:pick b:fixup c:pick"},
  };
  for (const Case& c : cases) {
    // A fresh order for each case, since the marks and moves of one would carry over into the
    // next.
    RebaseOrder order(commits('c'));
    for (const Step& s : c.steps) {
      if (s.what == Step::Mark)
        order.set_mark(s.a, static_cast<RebaseMark>(s.b));
      else
        order.move_commit(s.a, s.b);
    }
    EXPECT_EQ(describe(order.plan()), c.plan) << c.what;
  }
}

// The target is the index the row has after the move. For 0 to 2, d is taken out of "dcba" and put
// back at index 2 of "cba", which gives "cbda"; the selection goes with it. A refused move leaves
// the selection at row 0.
TEST(RebaseOrder, MovesKeepTheMovedCommitSelected) {
  struct Case {
    size_t from, to;
    bool changed;
    std::string rows;
    size_t selected;
  };
  const std::vector<Case> cases = {
      {0, 0, false, "dcba", 0},  // onto itself
      {0, 2, true, "cbda", 2},   // dragged down: below the target's commit
      {3, 1, true, "dacb", 1},   // dragged up: above it
      {2, 1, true, "dbca", 1},   // alt-up on the third row
      {3, 4, false, "dcba", 0},  // past the bottom
  };
  for (const Case& c : cases) {
    RebaseOrder order(commits('d'));
    EXPECT_EQ(order.move_commit(c.from, c.to), c.changed) << c.from << "->" << c.to;
    EXPECT_EQ(rows(order), c.rows) << c.from << "->" << c.to;
    EXPECT_EQ(order.selected(), c.selected) << c.from << "->" << c.to;
  }
  // With no entries even index 0 is out of range, so each step reports no change, and the plan is
  // refused because no commit is kept.
  RebaseOrder empty({});
  EXPECT_FALSE(empty.select(0));
  EXPECT_FALSE(empty.set_mark(0, RebaseMark::Drop));
  EXPECT_FALSE(empty.move_commit(0, 1));
  EXPECT_EQ(describe(empty.plan()), "AllDropped");
}

TEST(RebaseOrder, TypedMessagesAreKeptOnlyForRewords) {
  RebaseOrder order(commits('c'));
  // Typed into a pick row: lost once another row is selected.
  order.field = "typed for nothing";
  // Selecting another row is the step that would keep the field's text; row 0 is a pick, so the
  // text is discarded.
  order.select(1);
  EXPECT_FALSE(order.entries()[0].new_message);
  EXPECT_EQ(order.field, "b\n\nbody of b") << "the shown message loses its trailing white space";

  order.set_mark(1, RebaseMark::Reword);
  order.field = "it's \"new\"\n";
  order.select(2);
  ASSERT_TRUE(order.entries()[1].new_message);
  EXPECT_EQ(*order.entries()[1].new_message, "it's \"new\"\n") << "kept exactly as typed";
  order.select(1);
  // The kept message still ends in a newline, but the field shows it trimmed.
  EXPECT_EQ(order.field, "it's \"new\"");

  // Picked, the row shows its own message; reworded again, the typed one comes back.
  order.set_mark(1, RebaseMark::Pick);
  EXPECT_EQ(order.field, "b\n\nbody of b");
  EXPECT_EQ(describe(order.plan()), "a:pick b:pick c:pick");
  order.set_mark(1, RebaseMark::Reword);
  EXPECT_EQ(order.field, "it's \"new\"");
  // The newline typed earlier is gone from the plan: the field showed the message trimmed, and
  // that trimmed text was then kept as the new message.
  EXPECT_EQ(describe(order.plan()), "a:pick b:reword=it's \"new\" c:pick");

  // Edited back to the commit's own message as the field shows it: no new message.
  order.field = "b\n\nbody of b";
  // The field lacks the commit's final newline yet counts as its own message. The plan therefore
  // carries the original text, newline included, and making the plan is also what clears the
  // message kept before.
  EXPECT_EQ(describe(order.plan()), "a:pick b:reword=b\n\nbody of b\n c:pick");
  EXPECT_FALSE(order.entries()[1].new_message);

  // A reword whose field was left untouched is still a valid plan, and it passes on the commit's
  // own message in full.
  RebaseOrder one(commits('a'));
  one.set_mark(0, RebaseMark::Reword);
  EXPECT_EQ(describe(one.plan()), "a:reword=a\n\nbody of a\n");
}

TEST(RebaseList, TheHintAndTheMergesNote) {
  // The reorder part is present even without keys, because dragging needs none; the select and
  // mark parts drop out when no key is bound.
  EXPECT_EQ(hint_line(std::nullopt, std::nullopt, std::nullopt), "drag to reorder");
  EXPECT_EQ(hint_line("↑ ↓", "alt-↑ alt-↓", "p r"),
            "↑ ↓ select  \u00b7  alt-↑ alt-↓ or drag to reorder  \u00b7  p r to mark");
  EXPECT_EQ(hint_line(std::nullopt, std::nullopt, "p"), "drag to reorder  \u00b7  p to mark");
  EXPECT_FALSE(merges_note(0));
  EXPECT_EQ(merges_note(1), "1 merge commit is left out: the rebase flattens it.");
  EXPECT_EQ(merges_note(3), "3 merge commits are left out: the rebase flattens them.");

  zorv_ui::testing::KitApp kit;
  commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, kit.app());
  // The expected text is put together from the keymap's own shortcuts, so the test holds whatever
  // keys the two commands are bound to.
  auto select = keys_text({"rebase.select-previous", "rebase.select-next"}, kit.app());
  ASSERT_TRUE(select);
  EXPECT_EQ(*select, *commands::shortcut_text("rebase.select-previous", kit.app()) + " " +
                         *commands::shortcut_text("rebase.select-next", kit.app()));
  EXPECT_FALSE(keys_text({"no.such-command"}, kit.app()));
}

// A list of four commits in a headless window with the program's keys.
struct ListFixture {
  // Declared first and so destroyed last: the list entity and the window go before the app they
  // were made in.
  zorv_ui::testing::KitApp kit;
  frame::Entity<RebaseList> list;
  std::optional<frame::headless::TestWindow> window;

  ListFixture() {
    frame::App& app = kit.app();
    commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app);
    zorv_ui::components::sheet::Sheet::bind_keys(app);
    // Four commits, so rows 0 to 3 are d, c, b, a and no merge is left out.
    list = app.new_entity<RebaseList>([](RebaseList::Cx& cx) { return RebaseList(commits('d'), 0, cx); });
    window.emplace(kit.t.open_view({420, 500}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().p(frame::px(10)).child(list);
    }));
    get().focus_handle().focus(window->window());
    kit.t.run_until_parked();
  }
  const RebaseList& get() { return list.read(kit.app()); }
  const std::string& field_text() { return get().message_field().read(kit.app()).text(); }
  bool field_focused() { return get().message_field().read(kit.app()).focus_handle().is_focused(window->window()); }
  // An element that is not on screen fails the test but does not stop it; the origin is returned
  // so that the empty bounds are not read.
  frame::Point<float> centre(const frame::ElementId& id) {
    auto bounds = window->bounds_of(id);
    EXPECT_TRUE(bounds) << "no element to point at";
    return bounds ? bounds->center() : frame::Point<float>{};
  }
  void keys(std::string_view k) {
    window->keystrokes(k);
    kit.t.run_until_parked();
  }
};

TEST(RebaseList, MarkKeysActOnTheListAndNeverWhileTheMessageFieldTypes) {
  ListFixture f;
  // Down moves the selection from d to c, and the letter then drops c. The next keys go back up to
  // d and push it below c.
  f.keys("down d");
  EXPECT_EQ(f.get().order().entries()[1].mark, RebaseMark::Drop);
  f.keys("up alt-down");
  EXPECT_EQ(rows(f.get().order()), "cdba");
  EXPECT_EQ(f.get().order().selected(), 1u);

  // r: the field takes the keyboard; letters typed there stay text, whatever they are bound to.
  f.keys("r");
  EXPECT_TRUE(f.field_focused());
  EXPECT_EQ(f.get().order().entries()[1].mark, RebaseMark::Reword);
  // The letters include ones that mark a row when the list has the keyboard, such as s and d. Both
  // marks are checked afterwards, since a key that leaked through would change the selected row.
  f.keys("ctrl-a backspace p e s f d");
  EXPECT_EQ(f.field_text(), "pesfd");
  EXPECT_EQ(f.get().order().entries()[1].mark, RebaseMark::Reword);
  EXPECT_EQ(f.get().order().entries()[0].mark, RebaseMark::Drop);

  // A click on another row gives the list the keyboard and keeps the typed message.
  f.window->click(f.centre(frame::ElementId("rebase-row", 3)));
  f.kit.t.run_until_parked();
  EXPECT_FALSE(f.field_focused());
  EXPECT_TRUE(f.get().focus_handle().is_focused(f.window->window()));
  EXPECT_EQ(f.get().order().selected(), 3u);
  EXPECT_EQ(f.field_text(), "a\n\nbody of a");
  // The typed text was kept for d at row 1 when the click moved the selection to a.
  EXPECT_EQ(*f.get().order().entries()[1].new_message, "pesfd");
}

TEST(RebaseList, TheChipOpensTheMarkMenuForItsRow) {
  ListFixture f;
  f.keys("down down s");
  f.window->click(f.centre(frame::ElementId("rebase-mark", 2)));
  f.kit.t.run_until_parked();
  ASSERT_TRUE(f.get().menu().is_open());
  EXPECT_EQ(f.get().order().selected(), 2u);
  const auto& items = f.get().menu().menu()->read(f.kit.app()).items();
  ASSERT_EQ(items.size(), 6u);
  // Joins the labels of the checked items, so the comparison also fails if a second mark is
  // checked.
  std::string checked;
  for (const auto& item : items)
    if (item.checked) checked += item.label.str();
  EXPECT_EQ(checked, "Squash into the commit below");
  EXPECT_EQ(items[1].key_hint->str(), "R");

  // While the menu is open its keys are its own: "d" picks the Drop entry, not the row's mark.
  f.keys("d");
  // The letter moves the menu's choice without applying it; the row changes on enter.
  EXPECT_EQ(f.get().order().entries()[2].mark, RebaseMark::Squash);
  f.keys("enter");
  EXPECT_FALSE(f.get().menu().is_open());
  EXPECT_EQ(f.get().order().entries()[2].mark, RebaseMark::Drop);
  EXPECT_TRUE(f.get().focus_handle().is_focused(f.window->window())) << "Drop gives the keyboard back to the list";

  // A chip of an unselected row, then Reword: the field takes the keyboard.
  f.window->click(f.centre(frame::ElementId("rebase-mark", 0)));
  f.kit.t.run_until_parked();
  EXPECT_EQ(f.get().order().selected(), 0u);
  ASSERT_TRUE(f.get().menu().is_open());
  f.get().menu().menu()->update(f.kit.app(), [&](auto& menu, auto& mcx) { menu.click_row(0, 1, f.window->window(), mcx); });
  f.kit.t.run_until_parked();
  EXPECT_EQ(f.get().order().entries()[0].mark, RebaseMark::Reword);
  EXPECT_TRUE(f.field_focused());
}

TEST(RebaseList, ARowDraggedOntoAnotherMovesThere) {
  ListFixture f;
  // Both points are measured before the drag begins, while the rows are still in their first
  // order.
  const frame::Point<float> from = f.centre(frame::ElementId("rebase-row", 0));
  const frame::Point<float> to = f.centre(frame::ElementId("rebase-row", 2));
  f.window->mouse_down(from);
  // A short move off the pressed point comes before the move to the target, and the payload is
  // checked while the button is still down.
  f.window->mouse_move({from.x, from.y + 10}, frame::MouseButton::Left);
  f.window->mouse_move(to, frame::MouseButton::Left);
  f.kit.t.run_until_parked();
  ASSERT_NE(f.kit.app().active_drag_payload<DraggedCommit>(), nullptr);
  EXPECT_EQ(f.kit.app().active_drag_payload<DraggedCommit>()->summary, "d");
  f.window->mouse_up(to);
  f.kit.t.run_until_parked();
  // The same result as moving row 0 to row 2 in the model: d lands below b and stays selected.
  EXPECT_EQ(rows(f.get().order()), "cbda");
  EXPECT_EQ(f.get().order().selected(), 2u);
}

}  // namespace
}  // namespace zorv_app::integrate
