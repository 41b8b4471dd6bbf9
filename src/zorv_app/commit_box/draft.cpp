/*
 * Fills the message fields on the box's behalf without losing typed text. set_amend and
 * follow_integrate return a value when a message should be loaded, and the caller passes that
 * value back with the answer. The apply methods compare it with the present state and drop an
 * answer that came too late.
 */
#include "zorv_app/commit_box/draft.h"

#include "zorv_app/commit_box/commit_rules.h"

namespace zorv_app::commit_box {

void CommitDraft::committed() {
  amend_ = false;
  busy_ = false;
  before_amend_.reset();
}

std::optional<MessageTexts> CommitDraft::set_amend(bool on, MessageTexts& fields) {
  // A repeated switch-on must not replace the kept draft with HEAD's message.
  if (on == amend_ || busy_) return std::nullopt;
  amend_ = on;
  if (on) {
    before_amend_ = fields;
    return fields;
  }
  if (before_amend_) fields = *std::exchange(before_amend_, std::nullopt);
  return std::nullopt;
}

void CommitDraft::apply_previous_message(const MessageTexts& held, const std::string& message, MessageTexts& fields) {
  if (amend_ && fields == held) fields = split_message(message);
}

std::optional<IntegrateState> CommitDraft::follow_integrate(const IntegrateState& state, MessageTexts& fields) {
  if (state == seen_) return std::nullopt;
  seen_ = state;
  // Taken before prepared_ is reset, because the comparison needs the placed text.
  const bool untouched = fields_untouched(fields, prepared_);
  if (continuing(state.operation)) {
    set_amend(false, fields);
    // Switching amend off may just have put a typed draft back, so the fields are checked anew.
    if (!fields_untouched(fields, prepared_)) return std::nullopt;
    return state;
  }
  if (prepared_) {
    prepared_.reset();
    if (untouched) fields = {};
  }
  return std::nullopt;
}

void CommitDraft::apply_prepared_message(const IntegrateState& held, const std::optional<std::string>& message,
                                         MessageTexts& fields) {
  if (held != seen_ || !fields_untouched(fields, prepared_)) return;
  fields = split_message(message.value_or(""));
  prepared_ = fields;
}

}  // namespace zorv_app::commit_box
