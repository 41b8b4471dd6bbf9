/*
 * Table-driven checks of the pane's decisions, from the size texts through the message for each
 * diff state to the scroll range of the line texts. Text cases run the real line differ on two
 * short strings, and an outcome is wrapped as an answer that has arrived, or left out to stand for
 * a diff still on its way. Nothing here needs a window or a running app: times, widths and row
 * lists are passed in as plain values.
 */
#include "zorv_app/diff/pane_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorv_git/diff/text/line_diff.h"

namespace zorv_app::diff {
namespace {

using namespace std::chrono_literals;
using zorv_git::ContentError;
using zorv_git::Oid;
using zorv_git::diff::BlobDiffAnswer;
using zorv_git::diff::BlobDiffState;
using zorv_git::diff::ChangedFile;
using zorv_git::diff::ChangeKind;
using zorv_git::diff::FileDiff;
using zorv_git::diff::TextDiff;

// Units change at exact powers of 1000, so 999 stays in bytes and 1000 becomes "1.0 KB"; 2048 is
// 2.048 KB and shows as 2.0. GB is the largest unit, which is why 1.5 million million bytes reads
// "1500.0 GB".
TEST(DiffSizeText, DecimalUnitsWithOneDecimal) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 bytes"},         {1, "1 byte"},         {2, "2 bytes"},           {999, "999 bytes"},
      {1000, "1.0 KB"},       {1500, "1.5 KB"},      {2048, "2.0 KB"},         {2'500'000, "2.5 MB"},
      {1'000'000, "1.0 MB"},  {1'000'000'000, "1.0 GB"}, {1'500'000'000'000, "1500.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;

  // The old size comes first, and the side that is missing picks the wording.
  EXPECT_EQ(sizes_detail(2048, 1), "2.0 KB \u2192 1 byte");
  EXPECT_EQ(sizes_detail(std::nullopt, 2'500'000), "Added, 2.5 MB.");
  EXPECT_EQ(sizes_detail(999, std::nullopt), "Deleted, was 999 bytes.");
  EXPECT_EQ(sizes_detail(std::nullopt, std::nullopt), "");
}

// Hunks and totals come from the real differ, so the expected counts below depend on how it
// matches lines.
TextDiff text_of(std::string old_text, std::string new_text) {
  auto diff = zorv_git::diff::text::build_text_diff(std::move(old_text), std::move(new_text), [] { return false; });
  EXPECT_TRUE(diff.has_value());
  return std::move(*diff);
}

// The outer optional tells whether an answer arrived: with none, `open.diff` stays null. The inner
// expected holds either the file's diff or the error of reading it.
selected_commit::OpenFileDiff open_with(std::optional<std::expected<FileDiff, ContentError>> outcome,
                                        std::optional<std::string> old_path = std::nullopt) {
  selected_commit::OpenFileDiff open;
  open.file.path = "new/name.rs";
  open.file.old_path = std::move(old_path);
  if (outcome) open.diff = std::make_shared<const BlobDiffState>(BlobDiffAnswer{{}, {}, std::move(*outcome), 0ns});
  return open;
}

// Arrived results use 0 ms, which shows that they appear at once and do not wait for the loading
// delay.
TEST(DiffContentState, EachResultHasItsMessage) {
  Oid new_id;
  new_id.bytes.fill(0xab);
  struct Case {
    const char* name;
    selected_commit::OpenFileDiff open;
    std::optional<frame::Duration> since_open;
    Content content;
    std::string title;
    std::string detail;
    bool icon = false;
  };
  std::vector<Case> cases;
  // 299 ms and 300 ms sit on both sides of `kLoadingDelay`, and the limit itself already counts as
  // late.
  cases.push_back({"no diff, early", open_with(std::nullopt), 299ms, Content::Blank, "", ""});
  // Without a clock the wait cannot be measured, so the pane stays blank and never claims to be
  // loading.
  cases.push_back({"no diff, no clock", open_with(std::nullopt), std::nullopt, Content::Blank, "", ""});
  cases.push_back({"no diff, late", open_with(std::nullopt), 300ms, Content::Loading, "Loading diff\u2026", ""});
  cases.push_back({"failed", open_with(std::unexpected(ContentError(ContentError::Directory{"lib"}))), 0ms, Content::Failed,
                   "Could not read the diff", ContentError(ContentError::Directory{"lib"}).message()});
  // The same Unchanged result means a rename when the file has an old path and a mode change when
  // it has none.
  cases.push_back({"renamed only", open_with(FileDiff::Unchanged{}, "old/name.rs"), 0ms, Content::RenamedOnly,
                   "Renamed without changes", "old/name.rs is now new/name.rs."});
  cases.push_back({"mode only", open_with(FileDiff::Unchanged{}), 0ms, Content::ModeOnly, "Mode changed only", ""});
  cases.push_back({"binary", open_with(FileDiff::Binary{2048, 1}), 0ms, Content::Binary, "Binary file",
                   "2.0 KB \u2192 1 byte", true});
  cases.push_back({"too large", open_with(FileDiff::TooLarge{std::nullopt, 2'500'000}), 0ms, Content::TooLarge,
                   "Too large to show as a diff", "Added, 2.5 MB.", true});
  // The id's bytes are all 0xab, so its first seven hex digits are "abababa"; the absent old side
  // reads "nothing".
  cases.push_back({"submodule", open_with(FileDiff::Submodule{std::nullopt, new_id}), 0ms, Content::Submodule,
                   "Submodule", "Moved from nothing to abababa."});
  // Equal texts still give a text diff, but one without changed lines, so the pane needs a message
  // instead of an empty table.
  cases.push_back({"empty text", open_with(text_of("a\n", "a\n")), 0ms, Content::NoTextChanges,
                   "No changes in the text", ""});
  cases.push_back({"rows", open_with(text_of("a\n", "b\n")), 0ms, Content::Rows, "", ""});
  for (const auto& c : cases) {
    // No message may depend on the arrangement, so each case must give the same state in both.
    for (auto arrangement : {DiffArrangement::Unified, DiffArrangement::Split}) {
      const ContentState state = content_state(c.open, c.since_open, arrangement);
      EXPECT_EQ(state.content, c.content) << c.name;
      EXPECT_EQ(state.title, c.title) << c.name;
      EXPECT_EQ(state.detail, c.detail) << c.name;
      EXPECT_EQ(state.file_icon, c.icon) << c.name;
    }
  }
}

TEST(DiffHeaderCounts, TextTotalsElseTheListsCounts) {
  selected_commit::OpenFileDiff waiting = open_with(std::nullopt);
  EXPECT_EQ(header_counts(waiting), std::nullopt);
  // The list's counts stand in while no diff has arrived.
  waiting.file.counts = std::pair{4u, 2u};
  EXPECT_EQ(header_counts(waiting), (std::pair{4u, 2u}));

  selected_commit::OpenFileDiff binary = open_with(FileDiff::Binary{1, 2});
  binary.file.counts = std::pair{0u, 0u};
  EXPECT_EQ(header_counts(binary), (std::pair{0u, 0u}));

  // Line b gives way to x and y: two added, one removed. The list's 9 and 9 must lose to these
  // totals.
  selected_commit::OpenFileDiff text = open_with(text_of("a\nb\nc\n", "a\nx\ny\nc\n"));
  text.file.counts = std::pair{9u, 9u};
  EXPECT_EQ(header_counts(text), (std::pair{2u, 1u}));
}

// Both directions compare strictly. On the header at row 10, forward goes to 25 and backward to 0,
// while from row 11 backward stops at 10, the header of the hunk being read.
TEST(DiffStepTarget, HunkToHunkWithoutWrapping) {
  const std::vector<uint32_t> hunks = {0, 10, 25};
  struct Case {
    uint64_t first_visible;
    bool forward;
    std::optional<uint32_t> target;
  };
  const std::vector<Case> cases = {
      {0, true, 10},  {5, true, 10},  {10, true, 25}, {25, true, std::nullopt}, {40, true, std::nullopt},
      {0, false, std::nullopt},       {1, false, 0},  {10, false, 0},           {11, false, 10},
      {40, false, 25},
  };
  for (const auto& c : cases)
    EXPECT_EQ(step_target(hunks, c.first_visible, c.forward), c.target) << c.first_visible << " " << c.forward;
  EXPECT_EQ(step_target({}, 0, true), std::nullopt);
}

// Hunks are matched by their position in the two lists. Row 33 lies past header 30, the third of
// the unified list, so the answer is the third of the split list, 22.
TEST(DiffSameHunkRow, TheHunkTheTopRowIsInKeepsItsPlace) {
  // Unified rows of three hunks, and the same hunks in a split table that pairs lines.
  const std::vector<uint32_t> unified = {2, 12, 30};
  const std::vector<uint32_t> split = {2, 9, 22};
  EXPECT_EQ(same_hunk_row(unified, split, 33), 22u);  // inside the third hunk
  EXPECT_EQ(same_hunk_row(unified, split, 30), 22u);  // on its header
  EXPECT_EQ(same_hunk_row(split, unified, 21), 12u);
  EXPECT_EQ(same_hunk_row(unified, split, 1), std::nullopt);  // before the first hunk: stay
  // A target list without a hunk at that position gives none.
  EXPECT_EQ(same_hunk_row(unified, {}, 33), std::nullopt);
}

TEST(DiffHorizontalRange, WidestTextMeetsTheVisibleWidth) {
  // The widest line is 2005 characters: it counts as 2001 columns.
  const TextDiff diff = text_of("a\n", std::string(2005, 'x') + "\nshort\n");
  EXPECT_EQ(widest_columns(diff), 2001u);
  // The tab takes three columns here: 1 + 3 + 1 = 5.
  EXPECT_EQ(widest_columns(text_of("a\n", "a\tb\n")), 5u);

  const float digit = 7.2f;
  // The text ends at 2001 * 7.2 + 16 = 14423.2 px and 704 px are visible, so the range is 13719.2
  // px.
  EXPECT_FLOAT_EQ(max_offset(2001, digit, 800, DiffArrangement::Unified, 0.5f), 2001 * digit + 16 - (800 - 96));
  // The narrower half sets the range: at 0.8 the other side keeps 160 px, or 120 px after its
  // gutter.
  EXPECT_FLOAT_EQ(max_offset(2001, digit, 800, DiffArrangement::Split, 0.8f), 2001 * digit + 16 - (0.2f * 800 - 40));
  // A window narrower than the gutters: the range runs to the text's end plus the margin.
  EXPECT_FLOAT_EQ(max_offset(2001, digit, 50, DiffArrangement::Unified, 0.5f), 2001 * digit + 16);
  // Text narrower than the view: no range at all.
  EXPECT_FLOAT_EQ(max_offset(10, digit, 800, DiffArrangement::Unified, 0.5f), 0);
  // Wider line-number columns (a file of five digits) leave less of the row to the text.
  EXPECT_FLOAT_EQ(max_offset(2001, digit, 800, DiffArrangement::Unified, 0.5f, 50), 2001 * digit + 16 - (800 - 96 - 20));
  // A half has one number column, so the extra 10 px is taken once, where a unified row loses it
  // twice.
  EXPECT_FLOAT_EQ(max_offset(2001, digit, 800, DiffArrangement::Split, 0.5f, 50), 2001 * digit + 16 - (400 - 40 - 10));

  // Stored values outside the limits are clamped, not dropped: 950 becomes 0.8 and 100 becomes
  // 0.2.
  const std::vector<std::pair<std::optional<uint32_t>, float>> fractions = {
      {std::nullopt, 0.5f}, {950, 0.8f}, {100, 0.2f}, {650, 0.65f}};
  for (const auto& [stored, fraction] : fractions) EXPECT_FLOAT_EQ(split_fraction(stored), fraction);
}

}  // namespace
}  // namespace zorv_app::diff
