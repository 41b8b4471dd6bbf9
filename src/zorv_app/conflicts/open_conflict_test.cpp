/*
 * Tests the conflict state without a view: a small file is taken in through apply_load, operations
 * run on it, and the outcome is compared as short strings and row lists. One helper prints the
 * choices and another composes the text they give, so a table entry can state a whole scenario.
 * Further tests cover which loads replace, keep or close the shown conflict, the texts shown to
 * the user, and the arithmetic of stepping and scrolling.
 */
#include "zorv_app/conflicts/open_conflict.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zorv_app/notice/details_text.h"
#include "zorv_base/error.h"

namespace zorv_app::conflicts {
namespace {

using zorv_git::conflict::ConflictErrorCases;
using zorv_git::conflict::ConflictSegment;
using zorv_git::conflict::ConflictStage;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationErrorCases;
using zorv_git::operation::OperationProgress;

// "a", then ours o1 o2 against theirs t1, "b", then nothing against theirs u1 u2, "c".
ConflictFile two_hunks(std::optional<uint64_t> stamp = 1) {
  // The first string of each hunk belongs to neither side; x and y appear in no expected text, so
  // a mix-up of the fields would show. The second hunk has an empty ours side to cover a side
  // without lines.
  std::vector<ConflictSegment> segments{std::string("a\n"), ConflictHunk{"x\n", "o1\no2\n", "t1\n"},
                                        std::string("b\n"), ConflictHunk{"y\n", "", "u1\nu2\n"}, std::string("c\n")};
  ConflictStage stage{zorv_git::operation::FileMode::Regular, {}};
  // All three stages are present, so neither side counts as deleted. The stamp is the only part a
  // caller varies, which gives two files that differ in nothing else.
  return ConflictFile{"f.txt", std::move(segments), stage, stage, stage, stamp};
}

// Goes through apply_load so that the choices get one undecided entry per hunk and both row lists
// are built. EXPECT is used because ASSERT cannot appear in a function that returns a value.
OpenConflict loaded(ConflictFile file = two_hunks()) {
  OpenConflict open("f.txt");
  EXPECT_EQ(apply_load(open, "f.txt", LoadAnswer{std::move(file), std::nullopt}), LoadStep::Replaced);
  return open;
}

// One character per line of the side, so the length is checked too: "10" is two lines with the
// first chosen, and a side without lines gives an empty string.
std::string flags(const std::vector<uint8_t>& f) {
  std::string out;
  for (uint8_t v : f) out += v != 0 ? '1' : '0';
  return out;
}

// "o=10 t=1 T; -": per hunk its flags and T when theirs come first, or "-" while undecided.
std::string describe(const Choices& choices) {
  std::string out;
  for (const auto& c : choices) {
    if (!out.empty()) out += "; ";
    // An empty optional means undecided, which differs from decided with no line chosen: the first
    // prints "-", the second "o=00 t=0" for the first hunk.
    out += c ? fmt::format("o={} t={}{}", flags(c->ours), flags(c->theirs), c->theirs_first ? " T" : "") : "-";
  }
  return out;
}

std::string composed(const OpenConflict& open) {
  // This check must come before the loop below, which dereferences every optional, and before
  // file() is dereferenced.
  if (!open.fully_chosen()) return "(undecided)";
  std::vector<LineChoices> all;
  for (const auto& c : open.choices) all.push_back(*c);
  return zorv_git::conflict::compose_resolution(*open.file(), all).value_or("(none)");
}

TEST(OpenConflict, ChoiceSequences) {
  using Op = std::function<void(OpenConflict&)>;
  // The ops run in order on one conflict; choices is then compared with describe() and text with
  // composed().
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::string choices;
    std::string text;
  };
  // In the last case, hunk 0 becomes "o=11 t=0" with ours first, the theirs click adds t=1 without
  // changing the order, and the swap puts t1 before o1 and o2. Hunk 1 is swapped twice, so it ends
  // with ours first again. The choose_nothing case shows that clearing the lines of a decided hunk
  // keeps its order, hence the T.
  const Case cases[] = {
      {"a line click decides its hunk with that side first",
       {[](OpenConflict& o) { o.toggle_line(0, Side::Theirs, 0); }},
       "o=00 t=1 T; -",
       "(undecided)"},
      {"single lines of both hunks",
       {[](OpenConflict& o) { o.toggle_line(0, Side::Theirs, 0); },
        [](OpenConflict& o) { o.toggle_line(1, Side::Theirs, 1); }},
       "o=00 t=1 T; o= t=01 T",
       "a\nt1\nb\nu2\nc\n"},
      {"a second click unchooses but stays decided",
       {[](OpenConflict& o) { o.toggle_line(0, Side::Ours, 1); }, [](OpenConflict& o) { o.toggle_line(0, Side::Ours, 1); }},
       "o=00 t=0; -",
       "(undecided)"},
      {"a line beyond the flags still decides",
       {[](OpenConflict& o) { o.toggle_line(0, Side::Ours, 7); }},
       "o=00 t=0; -",
       "(undecided)"},
      {"toggle_hunk_side sets the side, then clears it",
       {[](OpenConflict& o) { o.toggle_hunk_side(0, Side::Ours); }},
       "o=11 t=0; -",
       "(undecided)"},
      {"toggle_hunk_side twice",
       {[](OpenConflict& o) { o.toggle_hunk_side(0, Side::Ours); }, [](OpenConflict& o) { o.toggle_hunk_side(0, Side::Ours); }},
       "o=00 t=0; -",
       "(undecided)"},
      {"take_side_everywhere decides every hunk, even one without lines on that side",
       {[](OpenConflict& o) { o.take_side_everywhere(Side::Ours); }},
       "o=11 t=0; o= t=00",
       "a\no1\no2\nb\nc\n"},
      {"take_side_everywhere twice clears that side only",
       {[](OpenConflict& o) { o.toggle_line(0, Side::Theirs, 0); }, [](OpenConflict& o) { o.take_side_everywhere(Side::Ours); },
        [](OpenConflict& o) { o.take_side_everywhere(Side::Ours); }},
       "o=00 t=1 T; o= t=00",
       "a\nt1\nb\nc\n"},
      {"choose_nothing decides with no line",
       {[](OpenConflict& o) { o.toggle_hunk_side(1, Side::Theirs); }, [](OpenConflict& o) { o.choose_nothing(1); },
        [](OpenConflict& o) { o.choose_nothing(0); }},
       "o=00 t=0; o= t=00 T",
       "a\nb\nc\n"},
      {"reset_hunk makes it undecided again",
       {[](OpenConflict& o) { o.take_side_everywhere(Side::Theirs); }, [](OpenConflict& o) { o.reset_hunk(0); },
        [](OpenConflict& o) { o.reset_hunk(9); }},
       "-; o= t=11 T",
       "(undecided)"},
      {"swap_order puts the other side first",
       {[](OpenConflict& o) { o.toggle_hunk_side(0, Side::Ours); }, [](OpenConflict& o) { o.toggle_line(0, Side::Theirs, 0); },
        [](OpenConflict& o) { o.swap_order(0); }, [](OpenConflict& o) { o.choose_nothing(1); },
        [](OpenConflict& o) { o.swap_order(1); }, [](OpenConflict& o) { o.swap_order(1); }},
       "o=11 t=1 T; o= t=00",
       "a\nt1\no1\no2\nb\nc\n"},
  };
  for (const Case& c : cases) {
    OpenConflict open = loaded();
    for (const Op& op : c.ops) {
      open.failure_details = std::make_shared<const std::string>("failed before");
      op(open);
      EXPECT_FALSE(open.failure_details) << c.name << ": a choice clears the failure";
    }
    EXPECT_EQ(describe(open.choices), c.choices) << c.name;
    EXPECT_EQ(composed(open), c.text) << c.name;
    // The stored rows are compared with rows computed afresh, which catches an operation that
    // changes the choices but leaves the old rows in place.
    EXPECT_EQ(open.side_rows, side_rows(*open.file(), open.choices)) << c.name << ": rows follow the choices";
    EXPECT_EQ(open.output_rows, output_rows(*open.file(), open.choices)) << c.name;
  }
}

TEST(OpenConflict, SideTakenWholeNeedsEveryHunkWithLinesOnThatSide) {
  OpenConflict open = loaded();
  EXPECT_FALSE(open.side_taken_whole(Side::Ours));
  open.toggle_hunk_side(0, Side::Ours);
  EXPECT_TRUE(open.side_taken_whole(Side::Ours)) << "the second hunk has no ours lines";
  // Hunk 0 now has both sides chosen in full, but u1 and u2 of hunk 1 are still open, so theirs is
  // not whole yet.
  open.toggle_hunk_side(0, Side::Theirs);
  EXPECT_FALSE(open.side_taken_whole(Side::Theirs)) << "the undecided second hunk has theirs lines";
  open.toggle_hunk_side(1, Side::Theirs);
  EXPECT_TRUE(open.side_taken_whole(Side::Theirs));

  // The only hunk has nothing on the theirs side. Taking theirs decides it, yet side_taken_whole
  // must stay false, because "all lines chosen" would otherwise hold for a side with no lines at
  // all.
  OpenConflict empty_theirs = loaded(ConflictFile{"f.txt",
                                                  std::vector<ConflictSegment>{ConflictHunk{"b\n", "o\n", ""}},
                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  empty_theirs.take_side_everywhere(Side::Theirs);
  EXPECT_FALSE(empty_theirs.side_taken_whole(Side::Theirs)) << "no hunk has lines on that side";
  EXPECT_TRUE(empty_theirs.fully_chosen());
}

// The steps build on each other: one conflict goes from loading to replaced, kept, replaced again
// and closed, so their order matters.
TEST(OpenConflict, LoadsAreTakenInByPathAndModel) {
  OpenConflict open("f.txt");
  EXPECT_EQ(apply_load(open, "other.txt", LoadAnswer{two_hunks(), std::nullopt}), LoadStep::Ignored);
  EXPECT_EQ(open.load.kind, ConflictLoad::Kind::Loading);

  // ASSERT stops the test here on failure, since later lines dereference the loaded file.
  ASSERT_EQ(apply_load(open, "f.txt", LoadAnswer{two_hunks(), InProgressOperation::Merge}), LoadStep::Replaced);
  EXPECT_EQ(describe(open.choices), "-; -") << "every hunk starts undecided";
  EXPECT_FALSE(open.fully_chosen());
  EXPECT_EQ(open.in_progress, InProgressOperation::Merge);
  // A choice and a colouring are put in place first, so that keeping the file can be told apart
  // from replacing it with an equal one.
  open.toggle_line(0, Side::Ours, 0);
  // This copy keeps the first file alive after it is replaced, so the pointer comparisons below
  // cannot be fooled by a new file at the same address.
  const ConflictFilePtr shown = open.load.file;
  auto lit = std::make_shared<const SideHighlights>();
  EXPECT_TRUE(apply_highlights(open, shown, lit));

  // The status refresh after a hand edit reads the file again: only its stamp differs.
  EXPECT_EQ(apply_load(open, "f.txt", LoadAnswer{two_hunks(2), InProgressOperation::Merge}), LoadStep::Kept);
  EXPECT_EQ(open.load.file, shown) << "the shown model stays";
  EXPECT_EQ(open.load.file->work_tree_stamp, 1u) << "with the stamp its resolutions are checked against";
  EXPECT_EQ(describe(open.choices), "o=10 t=0; -");
  EXPECT_EQ(open.highlights, lit);

  ConflictFile changed = two_hunks();
  // Segment 1 is the first hunk. One more theirs line makes the segments unequal, although path
  // and stages are the same.
  std::get<ConflictHunk>((*std::get_if<std::vector<ConflictSegment>>(&changed.merge))[1]).theirs = "t1\nt2\n";
  EXPECT_EQ(apply_load(open, "f.txt", LoadAnswer{std::move(changed), std::nullopt}), LoadStep::Replaced);
  EXPECT_EQ(describe(open.choices), "-; -") << "a changed conflict resets the choices";
  EXPECT_FALSE(open.highlights) << "and drops the colouring";
  EXPECT_FALSE(apply_highlights(open, shown, lit)) << "colouring made for the older model is dropped";
  EXPECT_FALSE(open.highlights);

  // The read succeeded but found no conflict at this path, which closes the view instead of
  // reporting a failure.
  EXPECT_EQ(apply_load(open, "f.txt", LoadAnswer{std::optional<ConflictFile>(), std::nullopt}), LoadStep::Close);

  OpenConflict failing = loaded();
  // An answer of nullopt means the job ended without a result. It counts as a failure even over a
  // loaded file, and the rows of that file must go.
  EXPECT_EQ(apply_load(failing, "f.txt", std::nullopt), LoadStep::Failed);
  EXPECT_EQ(failing.load.error, "The read ended without a result");
  EXPECT_TRUE(failing.side_rows.empty());
  EXPECT_TRUE(failing.output_rows.empty());
  LoadAnswer unreadable{std::unexpected(ConflictError(ConflictErrorCases::Read{"f.txt", zorv_base::error_text("boom")})),
                        std::nullopt};
  EXPECT_EQ(apply_load(failing, "f.txt", std::move(unreadable)), LoadStep::Failed);
  EXPECT_EQ(failing.load.error, "could not read the conflict in f.txt: boom");
  // file() is null after a failure, so code that composes a resolution once fully_chosen() holds,
  // as composed() does, relies on false here.
  EXPECT_FALSE(failing.fully_chosen());
}

TEST(OpenConflict, OperationTexts) {
  // The three errors take the three paths of failure_toast: a refusal speaks for itself without
  // the label, a Git failure gets the label and one reason line, and a cancelled operation gives
  // no toast.
  const OperationError refused(OperationErrorCases::Conflict{ConflictErrorCases::EditedSinceShown{"f.txt"}});
  // The CRLF checks that the reason line ends before the carriage return and that the second line
  // is left out.
  const OperationError git(OperationErrorCases::Git{"git update-index", "fatal: one\r\ntwo\n", nullptr, 128});
  const OperationError cancelled(OperationErrorCases::Cancelled{});
  EXPECT_EQ(failure_toast("Resolve f.txt", refused, notice::details_text(refused)),
            "f.txt was edited after its conflict was shown, so it was left alone");
  EXPECT_EQ(failure_toast("Resolve f.txt", git, notice::details_text(git)), "Resolve f.txt failed: fatal: one");
  EXPECT_EQ(failure_toast("Resolve f.txt", cancelled, notice::details_text(cancelled)), std::nullopt);

  const auto running = OperationProgress::of(OperationProgress::Kind::Running);
  const auto waiting = OperationProgress::of(OperationProgress::Kind::WaitingForLock);
  EXPECT_EQ(waiting_text("Open f in the merge tool", &running, true), "Waiting for the merge tool\u2026");
  EXPECT_EQ(waiting_text("Resolve f", &running, false), "Resolve f\u2026");
  EXPECT_EQ(waiting_text("Resolve f", &waiting, false), "Waiting for another Git process\u2026");
  // Without progress the label is shown even for the merge tool; its special text needs the
  // Running kind.
  EXPECT_EQ(waiting_text("Open f in the merge tool", nullptr, true), "Open f in the merge tool\u2026");

  EXPECT_EQ(count_text(0), "All conflicts resolved");
  EXPECT_EQ(count_text(1), "1 conflict left");
  EXPECT_EQ(count_text(3), "3 conflicts left");

  ConflictFile deleted = two_hunks();
  // Clearing the stage alone marks theirs as deleted; the segments still hold theirs lines, so the
  // texts must go by the stage.
  deleted.theirs.reset();
  EXPECT_EQ(side_done_text(deleted, Side::Theirs), "Resolved f.txt by deleting it");
  EXPECT_EQ(side_done_text(deleted, Side::Ours), "Resolved f.txt with ours");
  EXPECT_EQ(take_side_label(deleted, Side::Theirs), "Delete the file (theirs)");
  EXPECT_EQ(take_side_label(deleted, Side::Ours), "Take ours");
  EXPECT_EQ(side_title(Side::Theirs, true), "Theirs \u00b7 your commit");
  EXPECT_EQ(side_title(Side::Ours, false), "Ours");
}

TEST(OpenConflict, StepsAndScrollLimits) {
  struct Step {
    size_t current;
    bool forward;
    size_t target;
  };
  // With three hunks the valid indexes are 0 to 2. Both ends stay put, and stepping back from 0
  // must not wrap the unsigned index.
  for (const Step& s : {Step{0, true, 1}, Step{2, true, 2}, Step{0, false, 0}, Step{2, false, 1}}) {
    EXPECT_EQ(step_target(s.current, 3, s.forward), s.target) << s.current << (s.forward ? " forward" : " back");
  }
  OpenConflict open = loaded();
  // Side rows: a, undecided 0, o1|t1, o2|-, b, undecided 1, -|u1, -|u2, c.
  EXPECT_EQ(first_row_of(open.side_rows, 1), 5u);
  EXPECT_EQ(scroll_row(5), 2u);
  // 1 - 3 would wrap in size_t, so the result has to stop at 0.
  EXPECT_EQ(scroll_row(1), 0u) << "never above the first row";
  // The output list has its own layout, so the same hunk starts at row 4 here and at row 5 in the
  // side rows.
  EXPECT_EQ(first_row_of(open.output_rows, 1), 4u);
  EXPECT_EQ(first_row_of(open.side_rows, 2), std::nullopt);

  EXPECT_EQ(widest_line(*open.file()), 2u);
  // A side's text area: 800 / 2 - 76 = 324 px; a 100-character line at 7 px ends at 716 px.
  EXPECT_EQ(scrolled_offset(0, -1000, 100, 7, 800), 392.0f);
  // A positive dx lowers the offset: 392 - 1000 is below 0 and is held at 0. The call above moves
  // the other way, to 1000, and is held at 716 - 324 = 392.
  EXPECT_EQ(scrolled_offset(392, 1000, 100, 7, 800), 0.0f);
  // The line ends at 10 * 7 + 16 = 86 px, well inside the 324 px, so the upper limit is 0 too.
  EXPECT_EQ(scrolled_offset(0, -50, 10, 7, 800), 0.0f) << "a line that fits never scrolls";
  EXPECT_EQ(widest_line(ConflictFile{"f", std::vector<ConflictSegment>{std::string("\u00e9\u00e9\u00e9\n")},
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
            3u)
      << "characters, not bytes";
}

}  // namespace
}  // namespace zorv_app::conflicts
