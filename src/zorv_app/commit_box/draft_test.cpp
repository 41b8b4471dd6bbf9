/*
 * Drives CommitDraft through the orders in which typing, loaded messages and operation changes can
 * arrive. The tests play the caller's part: they keep the value a step returns, alter the fields
 * or the state in between, then pass the answer in and look at what the fields hold.
 */
#include "zorv_app/commit_box/draft.h"

#include <gtest/gtest.h>

namespace zorv_app::commit_box {
namespace {

using zorv_git::operation::InProgressOperation;

TEST(CommitDraft, AmendLoadsHeadAndPutsTheDraftBack) {
  CommitDraft draft;
  MessageTexts fields;
  // The fields are blank at this point, so the draft set aside is blank too.
  auto held = draft.set_amend(true, fields);
  ASSERT_TRUE(held);
  draft.apply_previous_message(*held, "Subject\n\nBody\n", fields);
  EXPECT_EQ(fields, (MessageTexts{"Subject", "Body"}));
  fields.summary = "Subject edited";
  EXPECT_FALSE(draft.set_amend(false, fields));
  EXPECT_EQ(fields, MessageTexts{}) << "the kept (empty) draft replaces the edited HEAD message";

  fields = {"typed", ""};
  held = draft.set_amend(true, fields);
  draft.set_amend(false, fields);
  // The fields equal the held pair again, so it is amend being off that rejects this answer.
  draft.apply_previous_message(*held, "late\n", fields);
  EXPECT_EQ(fields, (MessageTexts{"typed", ""})) << "a late HEAD message after amend went off is dropped";

  held = draft.set_amend(true, fields);
  // The held pair still reads "typed", so this edit makes the comparison fail.
  fields.summary = "typed more";
  draft.apply_previous_message(*held, "Subject\n", fields);
  EXPECT_EQ(fields.summary, "typed more") << "typing before it arrived wins";

  draft.set_busy(true);
  // Switching off returns nothing in either case; the check on amend() below is what proves the
  // refusal.
  EXPECT_FALSE(draft.set_amend(false, fields));
  EXPECT_TRUE(draft.amend()) << "nothing changes while a commit runs";
}

TEST(CommitDraft, PreparedMessagesFollowTheOperationWhileUntouched) {
  CommitDraft draft;
  MessageTexts fields;
  IntegrateState merge{InProgressOperation::Merge, std::nullopt, 0};
  auto load = draft.follow_integrate(merge, fields);
  ASSERT_TRUE(load);
  EXPECT_FALSE(draft.follow_integrate(merge, fields)) << "the same state is acted on once";
  draft.apply_prepared_message(*load, "Merge branch 'topic'\n\nConflicts:\n\ta.txt", fields);
  EXPECT_EQ(fields.summary, "Merge branch 'topic'");

  // A rebase step replaces the untouched step message; a stale answer is dropped.
  IntegrateState step2{InProgressOperation::Rebase, std::pair<uint32_t, uint32_t>{2, 5}, 0};
  IntegrateState step3{InProgressOperation::Rebase, std::pair<uint32_t, uint32_t>{3, 5}, 0};
  // The merge text is still as placed, so the step's message may be loaded over it.
  auto at2 = draft.follow_integrate(step2, fields);
  draft.apply_prepared_message(*at2, "Step two", fields);
  auto at3 = draft.follow_integrate(step3, fields);
  // The newest state is step 3 of 5 while this answer belongs to step 2.
  draft.apply_prepared_message(*at2, "Stale", fields);
  EXPECT_EQ(fields.summary, "Step two");
  draft.apply_prepared_message(*at3, "Step three", fields);
  EXPECT_EQ(fields.summary, "Step three");

  draft.follow_integrate({std::nullopt, std::nullopt, 1}, fields);
  EXPECT_EQ(fields, MessageTexts{}) << "untouched prepared text goes when the operation ends";

  draft.follow_integrate(merge, fields);
  draft.apply_prepared_message(merge, "Merge x", fields);
  fields.summary = "My own words";
  // Only the finished count moved, from 0 to 1. That makes it a new state, but the edited summary
  // prevents a load.
  EXPECT_FALSE(draft.follow_integrate({InProgressOperation::Merge, std::nullopt, 1}, fields));
  // A bisect counts as no operation, so the record of the prepared text is dropped here.
  draft.follow_integrate({InProgressOperation::Bisect, std::nullopt, 2}, fields);
  EXPECT_EQ(fields.summary, "My own words") << "edited text stays when the operation ends";
  EXPECT_FALSE(draft.prepared());
}

TEST(CommitDraft, AnOperationSwitchesAmendOffAndKeepsTypedText) {
  CommitDraft draft;
  MessageTexts fields{"typed", "body"};
  draft.set_amend(true, fields);
  fields = {"HEAD subject", ""};
  // The kept draft goes back into the fields first, and the check that follows then finds the
  // user's own text there.
  auto load = draft.follow_integrate({InProgressOperation::CherryPick, std::nullopt, 0}, fields);
  EXPECT_FALSE(draft.amend());
  EXPECT_EQ(fields, (MessageTexts{"typed", "body"}));
  EXPECT_FALSE(load) << "typed text is not untouched, so nothing is loaded";
}

TEST(CommitDraft, ACommitEndsAmendAndAContinueOwnsTheFields) {
  CommitDraft draft;
  MessageTexts fields{"draft", ""};
  draft.set_amend(true, fields);
  fields = {"HEAD subject", ""};
  draft.committed();
  EXPECT_FALSE(draft.amend());
  fields = {};
  // This returns a pair only because committed() cleared the amend flag; switching to the value
  // already set returns nothing.
  EXPECT_TRUE(draft.set_amend(true, fields));
  draft.set_amend(false, fields);
  EXPECT_EQ(fields, MessageTexts{}) << "the draft kept before the commit is gone";

  draft.follow_integrate({InProgressOperation::Revert, std::nullopt, 0}, fields);
  fields = {"Revert it", "why"};
  // Without the hand-over this text would count as typed and would stay when the operation ends.
  draft.hand_over(fields);
  draft.follow_integrate({std::nullopt, std::nullopt, 1}, fields);
  EXPECT_EQ(fields, MessageTexts{}) << "what a continue took counts as the box's own text";
}

}  // namespace
}  // namespace zorv_app::commit_box
