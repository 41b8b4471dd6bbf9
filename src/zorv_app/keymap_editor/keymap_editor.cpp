/*
 * Shows the commands with their keys in a filterable list and lets the user record, clear or reset
 * the keys of each. refilter() fills commands_ from the filter text, render() draws the rows in
 * view through command_row(), and row_model() works out what a row says. Recording is state shared
 * by record(), on_keystroke() and stop_recording(): recording_ names the command while two
 * subscriptions wait for a key or for the window to lose focus. Key changes go through
 * commands::set_command_keys(), and the rows read the result back from the global Keymap, which
 * has to exist first.
 */
#include "zorv_app/keymap_editor/keymap_editor.h"

#include <fmt/format.h>

#include <memory>

#include "frame/keystroke_intercept.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/fuzzy/score.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/field_box.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::keymap_editor {

using commands::Command;
using commands::Keymap;
using commands::KeySequence;
using zorv_ui::text_field::TextField;

namespace {

// The list is given this height and command_row() sets it on each row, so both have to use the
// same value.
constexpr float kRowHeight = 32;

// Returns a reference in both cases, which is why the empty list is static. The other list belongs
// to the global Keymap, so fetch it again after keys have changed instead of holding on to it.
const std::vector<KeySequence>& bindings(const Command& command, frame::App& app) {
  static const std::vector<KeySequence> kNone;
  const auto* list = app.global<Keymap>().bindings_of(command.id);
  return list ? *list : kNone;
}

}  // namespace

// Finds the other commands that share at least one key sequence with this one. The pointers lead
// into commands::all_commands(), and a command appears once however many sequences it shares.
std::vector<const Command*> clashes_with(const Command& command, frame::App& app) {
  std::vector<const Command*> out;
  const auto& mine = bindings(command, app);
  if (mine.empty()) return out;
  for (const auto& other : commands::all_commands()) {
    if (other.id == command.id) continue;
    // Two commands clash only where both can apply. Two different contexts rule that out, but a
    // command without a context is compared with all others.
    if (command.context && other.context && *command.context != *other.context) continue;
    bool shared = false;
    for (const auto& theirs : bindings(other, app)) {
      for (const auto& ours : mine) shared = shared || theirs == ours;
    }
    if (shared) out.push_back(&other);
  }
  return out;
}

// Writes one keystroke in the notation that parse_sequence() reads, with the modifiers in a fixed
// order. Control is written as "secondary-", so control, shift and the key "p" give
// "secondary-shift-p".
std::string recorded_text(const frame::Keystroke& keystroke) {
  std::string out;
  const auto& m = keystroke.modifiers;
  if (m.control) out += "secondary-";
  if (m.alt) out += "alt-";
  if (m.shift) out += "shift-";
  if (m.platform) out += "cmd-";
  if (m.function) out += "fn-";
  return out + keystroke.key;
}

KeymapEditor::KeymapEditor(Cx& cx) {
  // bindings() and render() read the global Keymap, so one is built from an empty keymap file if
  // none is set. An existing one is kept.
  if (!cx.app().has_global<Keymap>()) cx.app().set_global(Keymap::build(commands::KeymapFile()));
  filter_ = cx.new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder("Filter commands");
    return field;
  });
  // The text is compared with the last query because refilter() scrolls to the top; a notification
  // that leaves the text unchanged must not move the list.
  filter_changes_ = cx.observe(filter_, [](KeymapEditor& self, const frame::Entity<TextField>& field, Cx& cx) {
    if (field.read(cx.app()).text() != self.query_) self.refilter(cx);
  });
  // The observer reacts only to later changes, so the first fill is done here.
  refilter(cx);
}

void KeymapEditor::focus_filter(frame::Window& window, Cx& cx) {
  filter_.read(cx.app()).focus_handle().focus(window);
}

void KeymapEditor::refilter(Cx& cx) {
  query_ = filter_.read(cx.app()).text();
  commands_.clear();
  for (const auto& command : commands::all_commands()) {
    // The score serves only as a yes or no: matches keep the order of all_commands() and are not
    // ranked.
    if (fuzzy::score(query_, command.title)) commands_.push_back(&command);
  }
  // The old scroll position belongs to the previous matches and may lie beyond the end of a
  // shorter list.
  list_.scroll_to_row(0);
  cx.notify();
}

// Starts waiting for the next keystroke on behalf of one command; an unknown id is ignored.
// Calling it during a recording replaces the id and both subscriptions, so the latest command gets
// the key.
void KeymapEditor::record(std::string_view id, frame::Window& window, Cx& cx) {
  const Command* command = commands::command_by_id(id);
  if (!command) return;
  // Keeps the command's own id and not the argument, whose text need not last until a key is
  // pressed.
  recording_ = command->id;
  keystrokes_ = frame::intercept_keystrokes(cx.app(),
      [weak = cx.weak_entity()](const frame::KeystrokeEvent& event, frame::Window&, frame::App& app) {
        // Stays false when the editor no longer exists, so the keystroke is then left to its usual
        // handling.
        bool taken = false;
        (void)weak.update(app, [&](KeymapEditor& self, Cx& cx) { taken = self.on_keystroke(event.keystroke, cx); });
        return taken;
      });
  // Ends the recording when the window loses focus, so that a key pressed after coming back is not
  // taken as a binding by surprise.
  activation_ = window.observe_activation([weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
    if (w.is_window_active()) return;
    (void)weak.update(app, [](KeymapEditor& self, Cx& cx) { self.stop_recording(cx); });
  });
  cx.notify();
}

void KeymapEditor::stop_recording(Cx& cx) {
  // Several paths end a recording, so a call with none active does nothing.
  if (!recording_) return;
  recording_.reset();
  // Inside an interceptor or observer the subscription may be running: let it go afterwards.
  auto ending = std::make_shared<std::pair<std::optional<frame::Subscription>, std::optional<frame::Subscription>>>(
      std::move(keystrokes_), std::move(activation_));
  // Moving from an optional leaves it engaged with a moved-from value, so both are reset to make
  // them empty.
  keystrokes_.reset();
  activation_.reset();
  cx.defer([ending](frame::App&) mutable { ending.reset(); });
  cx.notify();
}

// Returns whether the keystroke was used up by the recording. Every keystroke that arrives during
// one is, including escape and keys that cannot be parsed.
bool KeymapEditor::on_keystroke(const frame::Keystroke& keystroke, Cx& cx) {
  // The interceptor is released only in a deferred call, so a keystroke can still arrive here
  // after the recording has ended.
  if (!recording_) return false;
  // The id has to be read before stop_recording(), which clears recording_.
  std::string_view id = *recording_;
  stop_recording(cx);
  // Only a bare escape cancels; with a modifier, as in shift-escape, it is recorded like any other
  // key.
  bool cancel = keystroke.key == "escape" && !keystroke.modifiers.any();
  if (!cancel) {
    if (auto sequence = commands::parse_sequence(recorded_text(keystroke))) {
      // The recorded sequence replaces all keys the command had. If parsing fails, this is not
      // reached and the old keys stay.
      commands::set_command_keys(id, std::vector<KeySequence>{std::move(*sequence)}, cx.app());
    }
  }
  cx.notify();
  return true;
}

// An empty list means the command has no keys, which differs from the std::nullopt that reset()
// passes.
void KeymapEditor::clear(std::string_view id, Cx& cx) {
  commands::set_command_keys(id, std::vector<KeySequence>{}, cx.app());
  cx.notify();
}

void KeymapEditor::reset(std::string_view id, Cx& cx) {
  commands::set_command_keys(id, std::nullopt, cx.app());
  cx.notify();
}

// Gathers the texts and flags of a row without building elements; command_row() does the layout.
RowModel KeymapEditor::row_model(const Command& command, frame::App& app) const {
  RowModel row;
  row.title = std::string(command.title);
  row.group_line = std::string(commands::group_name(command.group));
  // A command with a context must also have a context description, since it is read here without a
  // check of its own.
  if (command.context) row.group_line = fmt::format("{} · in {}", row.group_line, *command.context_description);
  auto clashes = clashes_with(command, app);
  if (!clashes.empty()) {
    std::string titles;
    for (size_t i = 0; i < clashes.size(); ++i) titles += (i ? ", " : "") + std::string(clashes[i]->title);
    row.clash_line = "Also runs: " + titles;
  }
  const auto& current = bindings(command, app);
  row.recording = recording_ && *recording_ == command.id;
  // The prompt replaces only the key text. The two flags below still follow the current bindings,
  // so Clear and Reset do not come and go during a recording.
  if (row.recording) {
    row.key_text = std::string(kRecordingText);
  } else if (current.empty()) {
    row.key_text = "None";
  } else {
    for (size_t i = 0; i < current.size(); ++i) row.key_text += (i ? "  " : "") + commands::sequence_text(current[i]);
  }
  row.can_clear = !current.empty();
  // Compared with the defaults and not with "was edited": recording the default key again hides
  // Reset, and clearing a command that has no defaults does not show it.
  row.can_reset = current != commands::parse_defaults(command);
  return row;
}

frame::AnyElement KeymapEditor::render(frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  auto page = frame::div().id("keymap-editor").flex().flex_col().size_full().gap(frame::px(12)).pb(frame::px(12));

  page = std::move(page).child(
      frame::div().px(frame::px(20)).child(
          zorv_ui::components::controls::FieldBox()
              .focused(filter_.read(cx.app()).focus_handle().is_focused(window))
              .child(frame::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(frame::px(8))
                         .w_full()
                         .h(frame::px(32))
                         .child(zorv_ui::components::Icon(zorv_ui::IconName::Search, 15, theme.text_faint))
                         .child(frame::div().flex_grow(1).min_w(frame::px(0)).child(filter_)))));

  if (commands_.empty()) {
    page = std::move(page).child(
        frame::div().px(frame::px(20)).text_color(theme.text_faint).child(frame::text("No matching commands")));
  } else {
    // The row callback runs when the list asks for rows, so it holds a weak handle; if the editor
    // is gone by then, it returns no rows.
    auto weak = cx.weak_entity();
    page = std::move(page).child(
        zorv_ui::components::virtual_list::virtual_list(
            "keymap-commands", list_, commands_.size(), kRowHeight,
            [weak](frame::RowRange range, frame::Window& w, frame::App& app) {
              frame::Elements rows;
              (void)weak.update(app, [&](KeymapEditor& self, Cx& ecx) {
                // Only the rows in the requested range are built, so the cost follows what is
                // shown and not the number of commands.
                for (size_t r = range.start; r < range.end; ++r) rows.push_back(self.command_row(r, w, ecx));
              });
              return rows;
            })
            .w_full()
            .flex_grow(1)
            .min_h(frame::px(0)));
  }
  for (const auto& error : cx.app().global<Keymap>().errors()) {
    page = std::move(page).child(
        frame::div().px(frame::px(20)).text_size(frame::px(12)).text_color(theme.danger).child(frame::text(error)));
  }
  return frame::into_element(std::move(page).child(frame::div()
                                                       .px(frame::px(20))
                                                       .text_size(frame::px(11))
                                                       .text_color(theme.text_faint)
                                                       .child(frame::text(frame::SharedString(kNote)))));
}

frame::AnyElement KeymapEditor::command_row(size_t position, frame::Window&, Cx& cx) {
  // A position past the end gives an empty element instead of reading outside commands_, which
  // refilter() can shorten.
  if (position >= commands_.size()) return frame::into_element(frame::div());
  const Command& command = *commands_[position];
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  RowModel row = row_model(command, cx.app());

  auto block = frame::div()
                   .flex()
                   .flex_row()
                   .items_baseline()
                   .gap(frame::px(8))
                   .flex_grow(1)
                   .flex_shrink(1)
                   .min_w(frame::px(0))
                   .overflow_hidden()
                   .child(frame::div().flex_none().child(frame::text(row.title)))
                   .child(frame::div().flex_none().text_size(frame::px(11)).text_color(theme.text_faint).child(
                       frame::text(row.group_line)));
  // The title and group never shrink, so in a narrow window it is this line that gives way and is
  // cut off.
  if (row.clash_line) {
    block = std::move(block).child(frame::div()
                                       .flex_shrink(1)
                                       .min_w(frame::px(0))
                                       .text_size(frame::px(11))
                                       .text_color(theme.danger)
                                       .truncate()
                                       .child(frame::text(*row.clash_line)));
  }
  // The element id joins the word with the row position, which keeps the buttons of one row and of
  // different rows apart. The click captures the command's id and not its position, so it acts on
  // the command the row was drawn for even if the list has been filtered since.
  auto button = [&](std::string_view word, frame::SharedString label, auto on_press) {
    return zorv_ui::components::controls::Button(frame::ElementId(frame::SharedString(word), position), std::move(label))
        .size(zorv_ui::components::controls::ButtonSize::Small)
        .on_click([weak = cx.weak_entity(), id = command.id, on_press](const frame::ClickEvent&, frame::Window& w,
                                                                       frame::App& app) {
          (void)weak.update(app, [&](KeymapEditor& self, Cx& ecx) { on_press(self, id, w, ecx); });
        });
  };
  auto line = frame::div()
                  .id(frame::ElementId("keymap-command", position))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(frame::px(8))
                  .w_full()
                  .h(frame::px(kRowHeight))
                  .px(frame::px(20))
                  .child(std::move(block))
                  .child(frame::div()
                             .flex_none()
                             .text_size(frame::px(12))
                             .text_color(row.recording ? theme.text : theme.text_muted)
                             .child(frame::text(row.key_text)))
                  .child(button("record", "Record",
                                [](KeymapEditor& self, std::string_view id, frame::Window& w, Cx& ecx) { self.record(id, w, ecx); }));
  // Record is offered on every row, while Clear and Reset appear only when they would change
  // something.
  if (row.can_clear) {
    line = std::move(line).child(
        button("clear", "Clear", [](KeymapEditor& self, std::string_view id, frame::Window&, Cx& ecx) { self.clear(id, ecx); }));
  }
  if (row.can_reset) {
    line = std::move(line).child(
        button("reset", "Reset", [](KeymapEditor& self, std::string_view id, frame::Window&, Cx& ecx) { self.reset(id, ecx); }));
  }
  return frame::into_element(std::move(line));
}

}  // namespace zorv_app::keymap_editor
