#pragma once

// The message fields as the commit box fills them by itself: amend loads HEAD's message and
// puts the draft back afterwards; an operation in progress brings the message git prepared.
// The box replaces the fields only while they are untouched, so nothing the user typed is
// overwritten. Loads run elsewhere; each step says what to load and takes the answer back.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "zorv_app/commit_box/message.h"
#include "zorv_git/operation/integrate/in_progress.h"

namespace zorv_app::commit_box {

// What the integrate actions report: the operation in progress, the rebase step and the count
// of their finished operations.
struct IntegrateState {
  std::optional<zorv_git::operation::InProgressOperation> operation;
  std::optional<std::pair<uint32_t, uint32_t>> rebase_step;
  uint64_t finished = 0;
  bool operator==(const IntegrateState&) const = default;
};

class CommitDraft {
 public:
  bool amend() const { return amend_; }
  bool busy() const { return busy_; }
  void set_busy(bool busy) { busy_ = busy; }
  const std::optional<MessageTexts>& prepared() const { return prepared_; }
  // A continue hands over what the fields hold: from then on they count as the box's own.
  void hand_over(const MessageTexts& fields) { prepared_ = fields; }
  // A commit that succeeded ends amend and forgets the kept draft.
  void committed();

  // Switches amend; switching on keeps the fields aside and gives them back as the pair the
  // HEAD message load must find still in place; switching off puts the kept draft back.
  std::optional<MessageTexts> set_amend(bool on, MessageTexts& fields);
  // HEAD's message arrived: used while amend is on and the fields are as they were.
  void apply_previous_message(const MessageTexts& held, const std::string& message, MessageTexts& fields);

  // A new integrate state: the state to load the prepared message for, if any.
  std::optional<IntegrateState> follow_integrate(const IntegrateState& state, MessageTexts& fields);
  // The prepared message arrived (nothing counts as empty): used while the state is still the
  // newest and the fields are untouched.
  void apply_prepared_message(const IntegrateState& held, const std::optional<std::string>& message,
                              MessageTexts& fields);

 private:
  bool amend_ = false;
  bool busy_ = false;
  std::optional<MessageTexts> before_amend_;
  std::optional<MessageTexts> prepared_;
  IntegrateState seen_;
};

}  // namespace zorv_app::commit_box
