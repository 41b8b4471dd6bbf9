/*
 * Lets the user reorder and mark commits for an interactive rebase and edit the message of the
 * selected one. RebaseOrder is the model: the entries, newest first, the selected index, and
 * `field`, a copy of the text in the message field. RebaseList draws it and passes on keys,
 * clicks, menu choices and drops. Each change takes the same path: read_field copies the text
 * field into the model, the model method stores that text and makes the change, and refill shows
 * the new state if the method returned true. plan() turns the entries round and has them checked.
 */
#include "zorv_app/integrate/rebase_list.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/components/input.h"
#include "zorv_ui/components/ref_label.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::integrate {

using frame::px;
using zorv_ui::components::menu::MenuItem;
using zorv_ui::text_field::TextField;
using zorv_ui::theme::Theme;
namespace git = zorv_git::operation::integrate;
namespace act = commands::rebase_list;

namespace {

// Returns a view into the caller's text, so the result must not outlive it. The test for empty
// comes first because back() needs at least one character; text of nothing but whitespace gives an
// empty view.
std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\f' || text.back() == '\v'))
    text.remove_suffix(1);
  return text;
}

git::RebaseAction action_of(const RebaseEntry& entry) {
  using Kind = git::RebaseAction::Kind;
  switch (entry.mark) {
    case RebaseMark::Pick:
      return git::RebaseAction::of(Kind::Pick);
    case RebaseMark::Reword:
      // Without an edited message the original goes in whole, including the trailing whitespace
      // that the message field does not show.
      return git::RebaseAction::reword(entry.new_message ? *entry.new_message : entry.message);
    case RebaseMark::Edit:
      return git::RebaseAction::of(Kind::Edit);
    case RebaseMark::Squash:
      return git::RebaseAction::of(Kind::Squash);
    case RebaseMark::Fixup:
      return git::RebaseAction::of(Kind::Fixup);
    case RebaseMark::Drop:
      break;
  }
  // Drop leaves the switch and ends here, so the function returns a value on every path.
  return git::RebaseAction::of(Kind::Drop);
}

struct MarkEntry {
  RebaseMark mark;
  std::string_view label;
  // Only shown as a hint beside the menu entry; the keys themselves act through the actions that
  // render registers.
  std::string_view key;
};
// The menu shows the entries in this order. "Below" is right for squash because the newest commit
// is at the top, so the row below is the older one.
constexpr std::array<MarkEntry, 6> kMarkEntries = {{
    {RebaseMark::Pick, "Pick: keep the commit", "P"},
    {RebaseMark::Reword, "Reword: change its message", "R"},
    {RebaseMark::Edit, "Edit: stop here to change it", "E"},
    {RebaseMark::Squash, "Squash into the commit below", "S"},
    {RebaseMark::Fixup, "Fixup: squash, drop its message", "F"},
    {RebaseMark::Drop, "Drop: leave the commit out", "D"},
}};

}  // namespace

std::string_view mark_label(RebaseMark mark) {
  switch (mark) {
    case RebaseMark::Pick:
      return "pick";
    case RebaseMark::Reword:
      return "reword";
    case RebaseMark::Edit:
      return "edit";
    case RebaseMark::Squash:
      return "squash";
    case RebaseMark::Fixup:
      return "fixup";
    case RebaseMark::Drop:
      break;
  }
  return "drop";
}

// A rewritten message counts only while the mark is Reword. Under another mark it stays stored but
// unused, so going from Reword to Pick and back brings the text back. The result refers into the
// entry and is valid until the entry moves or its message changes.
const std::string& RebaseEntry::effective_message() const {
  return mark == RebaseMark::Reword && new_message ? *new_message : message;
}

// ---- RebaseOrder

RebaseOrder::RebaseOrder(const std::vector<RebaseCandidate>& oldest_first) {
  entries_.reserve(oldest_first.size());
  // Candidates arrive oldest first and are shown newest first, so they are read backwards: A, B, C
  // becomes C, B, A. plan() turns them round again, and both loops must keep to this.
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it)
    entries_.push_back(RebaseEntry{it->message, std::nullopt, frame::SharedString(it->summary), it->id, RebaseMark::Pick});
  field = entries_.empty() ? std::string() : entries_.front().message;
}

bool RebaseOrder::selected_rewords() const {
  const RebaseEntry* entry = selected_entry();
  return entry && entry->mark == RebaseMark::Reword;
}

// Trailing whitespace is cut for display. The view from trim_end is copied into a string at once,
// so the caller gets text that does not depend on the entry.
std::string RebaseOrder::shown_message() const {
  const RebaseEntry* entry = selected_entry();
  return entry ? std::string(trim_end(entry->effective_message())) : std::string();
}

// Stores `field` in the selected entry. It has to run before the selection, the mark or the order
// changes, because it works on whatever entry is selected and on the mark that entry has at that
// moment.
void RebaseOrder::keep_message() {
  if (selected_ >= entries_.size()) return;
  RebaseEntry& entry = entries_[selected_];
  // Text is stored under Reword only; what stands in the field under any other mark is dropped
  // when the field is next refilled.
  if (entry.mark != RebaseMark::Reword) return;
  // The field shows the message trimmed, so the comparison uses the trimmed form too. With the
  // message "Fix\n" and the field "Fix" nothing counts as edited, and the original is kept with
  // its newline.
  if (field == trim_end(entry.message))
    entry.new_message.reset();
  else
    entry.new_message = field;
}

bool RebaseOrder::select(size_t index) {
  // Choosing the selected row again returns false, so the caller does not refill the field and the
  // text being typed stays as it is. An index past the end is refused the same way, which the key
  // handlers rely on.
  if (index == selected_ || index >= entries_.size()) return false;
  // Must come before selected_ changes, or the text would go to the newly selected entry.
  keep_message();
  selected_ = index;
  field = shown_message();
  return true;
}

bool RebaseOrder::set_mark(size_t index, RebaseMark mark) {
  const bool moved = select(index);
  // Needed besides the call in select, which returns early when the entry is already selected. It
  // runs while the old mark is in place: on a change from Reword to Pick the typed text is still
  // stored, which it would not be after the assignment.
  keep_message();
  if (index >= entries_.size()) return moved;
  entries_[index].mark = mark;
  // The mark decides which message counts, so the field is set again even when the selection did
  // not move.
  field = shown_message();
  return true;
}

// `to` is the index the commit has after the move. With A, B, C, D, a move from 3 to 1 gives A, D,
// B, C. Equal or out-of-range indices change nothing and return false.
bool RebaseOrder::move_commit(size_t from, size_t to) {
  if (from == to || from >= entries_.size() || to >= entries_.size()) return false;
  keep_message();
  RebaseEntry moving = std::move(entries_[from]);
  // The erase comes first, so `to` counts in the shortened list. That list has one entry fewer,
  // and the largest `to` allowed is then its end, which is still a valid place to insert.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(from));
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
  // The selection follows the moved commit, also when another one was selected before a drag;
  // keep_message above has already stored that one's text.
  selected_ = to;
  field = shown_message();
  return true;
}

// Not const, because the text still in the field is stored first; otherwise the last edit would be
// missing from the plan.
RebasePlan RebaseOrder::plan() {
  keep_message();
  std::vector<RebaseTodoItem> items;
  items.reserve(entries_.size());
  // Read backwards to get oldest first, the order in which a rebase applies its steps. A squash
  // thus follows the older commit it joins, which is the row below it in the list.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) items.push_back({action_of(*it), it->id});
  // A plan that the check refuses is returned as the error, and the caller gets no items.
  if (auto refused = git::check_rebase_plan(items)) return std::unexpected(*refused);
  return items;
}

// ---- Texts

std::optional<std::string> keys_text(const std::vector<std::string_view>& ids, frame::App& app) {
  std::string out;
  for (std::string_view id : ids) {
    auto keys = commands::shortcut_text(id, app);
    // An action without a shortcut is skipped, so no double space appears. If none has one the
    // result is nothing, and hint_line leaves that part out or words it without keys.
    if (!keys) continue;
    if (!out.empty()) out += ' ';
    out += *keys;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string hint_line(const std::optional<std::string>& select, const std::optional<std::string>& move,
                      const std::optional<std::string>& mark) {
  std::vector<std::string> parts;
  if (select) parts.push_back(fmt::format("{} select", *select));
  // Reordering by drag needs no shortcut, so this part is present even when the others are not,
  // and the hint is not empty.
  parts.push_back(move ? fmt::format("{} or drag to reorder", *move) : std::string("drag to reorder"));
  if (mark) parts.push_back(fmt::format("{} to mark", *mark));
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += "  \u00b7  ";
    out += part;
  }
  return out;
}

std::optional<std::string> merges_note(uint64_t merges) {
  if (merges == 0) return std::nullopt;
  if (merges == 1) return std::string("1 merge commit is left out: the rebase flattens it.");
  return fmt::format("{} merge commits are left out: the rebase flattens them.", merges);
}

// ---- DragLabel

frame::AnyElement DragLabel::render(frame::Window&, frame::Context<DragLabel>& cx) {
  using zorv_ui::components::ref_label::RefLabel;
  using zorv_ui::components::ref_label::RefLabelKind;
  // The label stands for either a dragged ref or a dragged commit. A ref is drawn as a ref label,
  // with every kind but a remote branch shown as local; a commit gets the box below with its
  // summary.
  if (const auto* ref = std::get_if<Ref>(&shown_)) {
    const RefLabelKind kind =
        ref->kind == zorv_git::loader::RefKind::RemoteBranch ? RefLabelKind::Remote : RefLabelKind::Local;
    return frame::into_element(RefLabel{.label = ref->name, .kind = kind});
  }
  const Theme& theme = Theme::global(cx.app());
  return frame::into_element(
      frame::div()
          .px(px(8))
          .py(px(4))
          .max_w(px(260))
          .rounded(6)
          .bg(theme.elevated)
          .border(1)
          .border_color(theme.overlay_border)
          .text_size(px(11))
          .text_color(theme.text)
          .truncate()
          .child(frame::text(zorv_ui::components::shown_label(std::get<Commit>(shown_).summary))));
}

// ---- RebaseList

RebaseList::RebaseList(const std::vector<RebaseCandidate>& oldest_first, uint64_t merges_left_out, Cx& cx)
    : order_(oldest_first), merges_left_out_(merges_left_out), focus_(cx.app().focus_handle()) {
  field_ = cx.template new_entity<TextField>([&](TextField::Cx& fcx) {
    TextField field(fcx, true);
    field.set_placeholder(frame::SharedString(std::string_view("Message")));
    // Starts with the message of the first entry, which the RebaseOrder constructor has put in
    // `field`.
    field.set_text(order_.field, fcx);
    return field;
  });
}

// The text field is the source of what the user typed, and order_.field is a copy that goes stale
// with each keystroke. Each method that changes or reads out the order calls this first, or
// keep_message would store old text.
void RebaseList::read_field(frame::App& app) { order_.field = field_.read(app).text(); }

// Run after the model has changed. It overwrites the text field, so the typed text must have been
// stored before, and it brings the selected row into view, which matters after a move by keys.
void RebaseList::refill(Cx& cx) {
  field_.update(cx, [&](TextField& f, TextField::Cx& fcx) { f.set_text(order_.shown_message(), fcx); });
  scroll_.scroll_to_item(order_.selected());
  cx.notify();
}

void RebaseList::select(size_t index, Cx& cx) {
  read_field(cx.app());
  if (order_.select(index)) refill(cx);
}

void RebaseList::set_mark(size_t index, RebaseMark mark, Cx& cx) {
  read_field(cx.app());
  if (order_.set_mark(index, mark)) refill(cx);
}

void RebaseList::move_commit(size_t from, size_t to, Cx& cx) {
  read_field(cx.app());
  if (order_.move_commit(from, to)) refill(cx);
}

void RebaseList::mark_reword(frame::Window& window, Cx& cx) {
  if (order_.entries().empty()) return;
  set_mark(order_.selected(), RebaseMark::Reword, cx);
  // The focus moves after the mark is set, so the field already holds the message to edit.
  field_.read(cx).focus_handle().focus(window);
}

RebasePlan RebaseList::plan(frame::App& app) {
  read_field(app);
  return order_.plan();
}

// Tells whether a list key is meant for the list. While the message field has the focus or the
// mark menu is open the action is passed on, so that a letter such as P can be typed without
// marking the commit.
bool RebaseList::keys_reach_list(frame::Window& window, frame::App& app) const {
  if (!field_.read(app).focus_handle().contains_focused(window) && !menu_.is_open()) return true;
  app.propagate();
  return false;
}

void RebaseList::mark_key(RebaseMark mark, frame::Window& window, Cx& cx) {
  if (!keys_reach_list(window, cx.app()) || order_.entries().empty()) return;
  // Reword takes its own way because it also moves the focus into the message field; the other
  // marks leave the focus on the list.
  if (mark == RebaseMark::Reword)
    mark_reword(window, cx);
  else
    set_mark(order_.selected(), mark, cx);
}

void RebaseList::open_mark_menu(size_t index, frame::Point<float> at, frame::Window& window, Cx& cx) {
  // The row is selected before the menu opens, so the message field shows the commit that the menu
  // is about. The index is checked after that, since select ignores one that is out of range but
  // the lookup below would not.
  select(index, cx);
  if (index >= order_.entries().size()) return;
  const RebaseMark current = order_.entries()[index].mark;
  std::vector<MenuItem> items;
  for (const MarkEntry& entry : kMarkEntries) {
    // The entry holds a weak handle, so an open menu does not keep the list alive, and it keeps
    // the index of the row it was opened for.
    MenuItem item = MenuItem::make_action(
        frame::SharedString(entry.label),
        [weak = cx.weak_entity(), index, mark = entry.mark](frame::Window& w, frame::App& app) {
          (void)weak.update(app, [&](RebaseList& list, Cx& c) {
            list.set_mark(index, mark, c);
            // After Reword the next thing to do is type, so the field gets the focus. After
            // another mark the list gets it, and the keys go on working there.
            if (mark == RebaseMark::Reword)
              list.field_.read(c).focus_handle().focus(w);
            else
              list.focus_.focus(w);
          });
        });
    item.key_hint = frame::SharedString(entry.key);
    item.checked = entry.mark == current;
    items.push_back(std::move(item));
  }
  // Dismissing the menu gives the keyboard back to the list.
  focus_.focus(window);
  menu_.open_at(std::move(items), at, window, cx.app(), cx.entity_id());
  cx.notify();
}

frame::AnyElement RebaseList::row(size_t index, frame::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const RebaseEntry& entry = order_.entries()[index];
  const bool selected = index == order_.selected();
  auto weak = cx.weak_entity();

  auto chip = frame::h_flex()
                  .id(frame::ElementId("rebase-mark", index))
                  .w(px(64))
                  .h(px(20))
                  .flex_none()
                  .justify_center()
                  .rounded(6)
                  .border(1)
                  .border_color(theme.border)
                  .text_size(px(11))
                  .font_weight(frame::FontWeight::Semibold)
                  .cursor_pointer()
                  .child(frame::text(frame::SharedString(mark_label(entry.mark))));
  // Pick is muted because it changes nothing and Drop stands out as the one that loses a commit.
  // The default covers reword, edit, squash and fixup.
  switch (entry.mark) {
    case RebaseMark::Pick:
      chip = std::move(chip).text_color(theme.text_muted);
      break;
    case RebaseMark::Drop:
      chip = std::move(chip).text_color(theme.danger);
      break;
    default:
      chip = std::move(chip).bg(theme.fill).text_color(theme.text);
      break;
  }
  chip = std::move(chip).on_click([weak, index](const frame::ClickEvent& click, frame::Window& w, frame::App& app) {
    // The chip lies inside the row, which has a click handler of its own. Without this the click
    // would go on to the row, which takes the focus for the list while the menu is opening.
    app.stop_propagation();
    frame::Point<float> at = click.position();
    // A click made by key has no useful pointer position, so the menu opens at the chip's lower
    // left corner: for a chip at (10, 40) with a height of 20 that is (10, 60).
    if (click.is_keyboard()) at = {click.bounds.origin.x, click.bounds.origin.y + click.bounds.size.height};
    (void)weak.update(app, [&](RebaseList& list, Cx& c) { list.open_mark_menu(index, at, w, c); });
  });

  auto summary =
      frame::div().flex_1().min_w(px(0)).truncate().child(frame::text(zorv_ui::components::shown_label(entry.summary)));
  // The indent shows that the commit is folded into the one below it.
  if (entry.mark == RebaseMark::Squash || entry.mark == RebaseMark::Fixup) summary = std::move(summary).pl(px(12));
  if (entry.mark == RebaseMark::Drop) summary = std::move(summary).line_through().text_color(theme.text_muted);

  // Looks for a payload of this type, so a drag of something else, such as a ref, does not light
  // up the row's edge. It is read while drawing and captured by the hover style below.
  const bool dragging_commit = cx.app().active_drag_payload<DraggedCommit>() != nullptr;
  auto row = frame::h_flex()
                 .id(frame::ElementId("rebase-row", index))
                 .flex_none()
                 .gap(px(8))
                 .h(px(28))
                 .px(px(8))
                 .rounded(6)
                 .border_t(2)
                 .border_color(frame::Hsla{})  // transparent until a drag is over it
                 .child(std::move(chip))
                 .child(frame::div()
                            .flex_none()
                            .font_family("Geist Mono")
                            .text_size(px(11))
                            .text_color(theme.text_muted)
                            .child(frame::text(frame::SharedString(entry.id.short_hex()))))
                 .child(std::move(summary));
  if (selected) row = std::move(row).bg(theme.row_selected);
  // The selected row keeps its own colour under the pointer, so hovering does not hide which row
  // is selected.
  const frame::Hsla hover_bg = selected ? theme.row_selected : theme.row_hover;
  // The line above the row shows where a dragged commit lands.
  row = std::move(row).hover([hover_bg, ring = theme.handle, dragging_commit](frame::StyleRefinement s) {
    if (dragging_commit) return std::move(s).bg(hover_bg).border_t_color(ring);
    return std::move(s).bg(hover_bg);
  });
  row = std::move(row)
            .on_click([weak, index](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
              (void)weak.update(app, [&](RebaseList& list, Cx& c) {
                // Takes the focus from the message field, so that the list keys work after a
                // click. The typed text is not lost, because select reads the field before it
                // changes the selection.
                if (!list.focus_.is_focused(w)) list.focus_.focus(w);
                list.select(index, c);
              });
            })
            .on_drag(DraggedCommit{entry.summary, index},
                     [](const DraggedCommit& dragged, frame::Point<float>, frame::Window&, frame::App& app) {
                       // The drag carries its own copy of the summary, so the label can be drawn
                       // without asking the list.
                       return frame::AnyView::from(app.new_entity<DragLabel>(
                           [&](auto&) { return DragLabel(DragLabel::Commit{dragged.summary}); }));
                     })
            .on_drop<DraggedCommit>([weak, index](const DraggedCommit& dragged, frame::Window&, frame::App& app) {
              (void)weak.update(app, [&](RebaseList& list, Cx& c) { list.move_commit(dragged.index, index, c); });
            });
  return frame::into_element(std::move(row));
}

frame::AnyElement RebaseList::render(frame::Window& window, Cx& cx) {
  using zorv_ui::components::input::TextInput;
  const Theme& theme = Theme::global(cx.app());

  // Rows are 28 pixels high, so about eight fit into 224 before the list scrolls. The scroll
  // handle tracked here is the one refill uses to reach the selected row.
  auto rows = frame::v_flex()
                  .id("rebase-rows")
                  .max_h(px(224))
                  .overflow_y_scroll()
                  .track_scroll(scroll_)
                  .p(px(4))
                  .border(1)
                  .rounded(8)
                  .border_color(focus_.is_focused(window) ? theme.handle : theme.border);
  for (size_t i = 0; i < order_.entries().size(); ++i) rows = std::move(rows).child(row(i, window, cx));

  const std::string hint = hint_line(keys_text({"rebase.select-previous", "rebase.select-next"}, cx.app()),
                                     keys_text({"rebase.move-up", "rebase.move-down"}, cx.app()),
                                     keys_text({"rebase.pick", "rebase.reword", "rebase.edit", "rebase.squash",
                                                "rebase.fixup", "rebase.drop"},
                                               cx.app()));
  auto note_style = [&] { return frame::div().text_size(px(12)).text_color(theme.text_muted); };

  // The field shows the selected commit's message under every mark. Unless the mark is Reword it
  // is dimmed and has a hint on how to start rewording, since text typed then is not stored.
  const bool rewords = order_.selected_rewords();
  TextInput input = rewords ? TextInput(field_).rows(3).label(frame::SharedString(std::string_view("New message")))
                            : TextInput(field_)
                                  .rows(3)
                                  .label(frame::SharedString(std::string_view("Message")))
                                  .hint(frame::SharedString(std::string_view("R rewords the selected commit.")));
  auto message = frame::div().id("rebase-message").child(std::move(input));
  if (!rewords) message = std::move(message).opacity(0.7f);

  auto root = frame::v_flex()
                  .id("rebase-list")
                  .key_context("RebaseList")
                  .track_focus(focus_)
                  .gap(px(8))
                  .child(std::move(rows))
                  .child(note_style().id("rebase-hint").child(frame::text(frame::SharedString(hint))));
  // The note appears only when merges were left out, so a list without any has no empty line here.
  if (auto note = merges_note(merges_left_out_))
    root = std::move(root).child(note_style().id("rebase-merges").child(frame::text(frame::SharedString(*note))));
  root = std::move(root).child(std::move(message));

  root = std::move(root)
             .on_action<act::SelectPrevious>(cx.listener([](RebaseList& l, const auto&, frame::Window& w, Cx& c) {
               // The index is unsigned, so the test for the first row keeps 0 - 1 from wrapping
               // round to a huge number.
               if (l.keys_reach_list(w, c.app()) && l.order_.selected() > 0) l.select(l.order_.selected() - 1, c);
             }))
             .on_action<act::SelectNext>(cx.listener([](RebaseList& l, const auto&, frame::Window& w, Cx& c) {
               // No test for the last row is needed: with three entries and index 2 selected this
               // asks for 3, which RebaseOrder::select refuses.
               if (l.keys_reach_list(w, c.app())) l.select(l.order_.selected() + 1, c);
             }))
             .on_action<act::MoveUp>(cx.listener([](RebaseList& l, const auto&, frame::Window& w, Cx& c) {
               if (l.keys_reach_list(w, c.app()) && l.order_.selected() > 0)
                 l.move_commit(l.order_.selected(), l.order_.selected() - 1, c);
             }))
             .on_action<act::MoveDown>(cx.listener([](RebaseList& l, const auto&, frame::Window& w, Cx& c) {
               // As with SelectNext, the target past the last row is refused by
               // RebaseOrder::move_commit, and the order stays as it is.
               if (l.keys_reach_list(w, c.app())) l.move_commit(l.order_.selected(), l.order_.selected() + 1, c);
             }))
             .on_action<act::MarkPick>(cx.listener(
                 [](RebaseList& l, const auto&, frame::Window& w, Cx& c) { l.mark_key(RebaseMark::Pick, w, c); }))
             .on_action<act::MarkReword>(cx.listener(
                 [](RebaseList& l, const auto&, frame::Window& w, Cx& c) { l.mark_key(RebaseMark::Reword, w, c); }))
             .on_action<act::MarkEdit>(cx.listener(
                 [](RebaseList& l, const auto&, frame::Window& w, Cx& c) { l.mark_key(RebaseMark::Edit, w, c); }))
             .on_action<act::MarkSquash>(cx.listener(
                 [](RebaseList& l, const auto&, frame::Window& w, Cx& c) { l.mark_key(RebaseMark::Squash, w, c); }))
             .on_action<act::MarkFixup>(cx.listener(
                 [](RebaseList& l, const auto&, frame::Window& w, Cx& c) { l.mark_key(RebaseMark::Fixup, w, c); }))
             .on_action<act::MarkDrop>(cx.listener(
                 [](RebaseList& l, const auto&, frame::Window& w, Cx& c) { l.mark_key(RebaseMark::Drop, w, c); }));
  // The menu is added last and only while it has something to draw, as a child of the root that
  // the actions are registered on.
  if (auto menu = menu_.render()) root = std::move(root).child(std::move(*menu));
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::integrate
