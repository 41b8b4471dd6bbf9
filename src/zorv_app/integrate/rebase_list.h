#pragma once

// RebaseList: the commits an interactive rebase replays, newest at the top, each with the
// mark that says what the rebase does with it; the user selects, marks and reorders them and
// types a reworded commit's new message, and the rebase sheet asks the list for its plan.
// RebaseOrder is the plain model underneath; the entity adds the message field, the focus,
// the rows' scrolling and the mark menu.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/focus.h"
#include "frame/scroll.h"
#include "frame/shared_string.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"
#include "zorv_git/operation/branches/branch_helpers.h"
#include "zorv_git/operation/integrate/rebase_plan.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::integrate {

using zorv_git::operation::RebaseCandidate;
using zorv_git::operation::integrate::RebasePlanError;
using zorv_git::operation::integrate::RebaseTodoItem;

enum class RebaseMark : uint8_t { Pick = 0, Reword, Edit, Squash, Fixup, Drop };

// "pick", "reword", ...: the word on the row's chip.
std::string_view mark_label(RebaseMark mark);

struct RebaseEntry {
  std::string message;                     // as received
  std::optional<std::string> new_message;  // typed for a reword
  frame::SharedString summary;
  zorv_git::Oid id;
  RebaseMark mark = RebaseMark::Pick;

  // The typed message while marked reword and one is kept, else the commit's own.
  const std::string& effective_message() const;
};

using RebasePlan = std::expected<std::vector<RebaseTodoItem>, RebasePlanError>;

// Entries newest first. `field` mirrors the message field: each step that changes the
// selection, a mark or the order first keeps it for a reword entry, and leaves in it what the
// field shows next.
class RebaseOrder {
 public:
  explicit RebaseOrder(const std::vector<RebaseCandidate>& oldest_first);

  // Each returns whether anything changed; invalid indices and no-op moves change nothing.
  bool select(size_t index);
  bool set_mark(size_t index, RebaseMark mark);
  bool move_commit(size_t from, size_t to);
  // Keeps `field` as the selected reword entry's new message, unless it is the commit's own.
  void keep_message();
  // Oldest first, drops included; refused when nothing is kept or the oldest kept commit
  // squashes into nothing.
  RebasePlan plan();

  const std::vector<RebaseEntry>& entries() const { return entries_; }
  size_t selected() const { return selected_; }
  const RebaseEntry* selected_entry() const { return selected_ < entries_.size() ? &entries_[selected_] : nullptr; }
  bool selected_rewords() const;
  // What the field shows for the selection: its effective message without trailing white space.
  std::string shown_message() const;

  std::string field;

 private:
  std::vector<RebaseEntry> entries_;
  size_t selected_ = 0;
};

// The keys bound to the commands, joined by spaces; none when no command is bound.
std::optional<std::string> keys_text(const std::vector<std::string_view>& ids, frame::App& app);
// The line under the rows: select keys, reorder keys (or "drag to reorder"), mark keys.
std::string hint_line(const std::optional<std::string>& select, const std::optional<std::string>& move,
                      const std::optional<std::string>& mark);
// The note about merge commits the rebase flattens; none for 0.
std::optional<std::string> merges_note(uint64_t merges);

// A rebase row being dragged to another place in the list.
struct DraggedCommit {
  frame::SharedString summary;
  uint64_t index = 0;
};

// What follows the pointer while a rebase row or a ref is dragged.
class DragLabel {
 public:
  struct Commit {
    frame::SharedString summary;
  };
  struct Ref {
    zorv_git::loader::RefKind kind = zorv_git::loader::RefKind::LocalBranch;
    frame::SharedString name;
  };
  explicit DragLabel(std::variant<Commit, Ref> shown) : shown_(std::move(shown)) {}

  const std::variant<Commit, Ref>& shown() const { return shown_; }
  frame::AnyElement render(frame::Window& window, frame::Context<DragLabel>& cx);

 private:
  std::variant<Commit, Ref> shown_;
};

class RebaseList {
 public:
  using Cx = frame::Context<RebaseList>;

  RebaseList(const std::vector<RebaseCandidate>& oldest_first, uint64_t merges_left_out, Cx& cx);

  void select(size_t index, Cx& cx);
  void set_mark(size_t index, RebaseMark mark, Cx& cx);
  void move_commit(size_t from, size_t to, Cx& cx);
  // Marks the selection reword and gives the message field the keyboard.
  void mark_reword(frame::Window& window, Cx& cx);
  RebasePlan plan(frame::App& app);

  // The six marks for the row at `at`, the row's own checked.
  void open_mark_menu(size_t index, frame::Point<float> at, frame::Window& window, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  const RebaseOrder& order() const { return order_; }
  uint64_t merges_left_out() const { return merges_left_out_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::Entity<zorv_ui::text_field::TextField>& message_field() const { return field_; }
  const zorv_ui::components::menu::MenuAtPointer& menu() const { return menu_; }

 private:
  // Takes the field's text into the model before a step.
  void read_field(frame::App& app);
  // Shows the model's message in the field after a step that changed something.
  void refill(Cx& cx);
  // The list's keys act only while neither the message field nor the mark menu holds the
  // keyboard; otherwise the key goes on to them (a letter is typed into the field).
  bool keys_reach_list(frame::Window& window, frame::App& app) const;
  void mark_key(RebaseMark mark, frame::Window& window, Cx& cx);
  frame::AnyElement row(size_t index, frame::Window& window, Cx& cx);

  RebaseOrder order_;
  uint64_t merges_left_out_ = 0;
  frame::FocusHandle focus_;
  frame::ScrollHandle scroll_;
  frame::Entity<zorv_ui::text_field::TextField> field_;
  zorv_ui::components::menu::MenuAtPointer menu_;
};

}  // namespace zorv_app::integrate
