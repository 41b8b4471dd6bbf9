/*
 * Checks the wording and buttons of the in-progress banners and of the progress label without
 * opening a window. Each case feeds one state, busy flag and conflict count to the three model
 * functions and compares the results with literal text. A helper flattens a model into one string,
 * so a single comparison covers the text, the order of the buttons and which are disabled. Button
 * ids and requests are not part of that string and are checked separately at the end.
 */
#include "zorv_app/integrate/banners.h"

#include <gtest/gtest.h>

namespace zorv_app::integrate {
namespace {

using zorv_git::operation::integrate::RebaseProgress;

// The text, then each button as its label with "!" when disabled.
std::string describe(const std::optional<BannerModel>& model) {
  if (!model) return "none";
  std::string out = model->text;
  for (const BannerButton& b : model->buttons) out += " [" + b.label + (b.disabled ? "!" : "") + "]";
  return out;
}

TEST(InProgressBanner, NamesStepsConflictsAndButtons) {
  using Op = InProgressOperation;
  struct Case {
    InProgressState state;
    bool busy;
    uint64_t conflicts;
    std::string top, label, inspector;
  };
  // Conflicts disable Continue alone: the revert with 3 gives "[Abort] [Skip] [Continue!]". Busy
  // disables whatever is there, as in the cherry-pick and the second bisect.
  const std::vector<Case> cases = {
      {{Op::Merge, std::nullopt}, false, 2, "MERGING · 2 conflicted files [Abort] [Continue!]", "Merging · 2 conflicts",
       "none"},
      {{Op::Merge, std::nullopt}, false, 0, "MERGING [Abort] [Continue]", "Merging · Ready to continue", "none"},
      {{Op::Rebase, RebaseProgress{3, 7}}, false, 0, "REBASING 3/7 [Abort] [Skip] [Continue]",
       "Rebasing 3/7 · Ready to continue", "none"},
      {{Op::Rebase, RebaseProgress{1, 2}}, false, 1, "REBASING 1/2 · 1 conflicted file [Abort] [Skip] [Continue!]",
       "Rebasing 1/2 · 1 conflict", "none"},
      {{Op::Rebase, std::nullopt}, false, 0, "REBASING [Abort] [Skip] [Continue]", "Rebasing · Ready to continue",
       "none"},
      {{Op::CherryPick, std::nullopt}, true, 0, "CHERRY-PICKING [Abort!] [Skip!] [Continue!]",
       "Cherry-picking · Ready to continue", "none"},
      {{Op::Revert, std::nullopt}, false, 3, "REVERTING · 3 conflicted files [Abort] [Skip] [Continue!]",
       "Reverting · 3 conflicts", "none"},
      {{Op::Bisect, std::nullopt}, false, 0, "BISECTING [Abort]", "Bisecting · Ready to continue",
       "Bisecting [Abort]"},
      {{Op::Bisect, std::nullopt}, true, 0, "BISECTING [Abort!]", "Bisecting · Ready to continue",
       "Bisecting [Abort!]"},
      {{Op::ApplyPatches, std::nullopt}, false, 1, "AM · 1 conflicted file [Abort] [Skip] [Continue!]",
       "Applying patches · 1 conflict", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(top_bar_banner_model(c.state, c.busy, c.conflicts)), c.top);
    auto label = progress_label_of(c.state, c.conflicts);
    // Leaves the test when there is no label, because the lines below dereference it.
    ASSERT_TRUE(label) << c.top;
    EXPECT_EQ(label->first, c.label);
    EXPECT_EQ(label->second, c.conflicts > 0);
    EXPECT_EQ(describe(inspector_banner_model(c.state, c.busy, c.conflicts)), c.inspector) << c.top;
  }
  // A default state has no operation, and that outweighs the conflict count of 2 passed here.
  EXPECT_EQ(describe(top_bar_banner_model({}, false, 2)), "none");
  EXPECT_FALSE(progress_label_of({}, 0));
  EXPECT_EQ(describe(inspector_banner_model({}, false, 0)), "none");
  // Copies the buttons out of the temporary model, which is gone after this statement.
  const auto ids = top_bar_banner_model({Op::Rebase, std::nullopt}, false, 0)->buttons;
  EXPECT_EQ(ids[0].id, "abort-in-progress");
  EXPECT_EQ(ids[1].id, "skip-in-progress");
  EXPECT_EQ(ids[2].id, "continue-in-progress");
  EXPECT_TRUE(std::holds_alternative<requests::Continue>(ids[2].request));
  EXPECT_FALSE(std::get<requests::Continue>(ids[2].request).message);
}

}  // namespace
}  // namespace zorv_app::integrate
