/*
 * Checks row building by rendering each row as a short string and comparing whole lists, so a
 * wrong number, range, side or order shows up as readable text. Small builders make files and
 * hunks from literal text, and the two describe overloads follow a row's segment and range back
 * into that file. The table test covers both lists for the same file and choices. The remaining
 * tests look at folding, line splitting and the largest shown number directly.
 */
#include "zorv_app/conflicts/conflict_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::conflicts {
namespace {

using zorv_git::conflict::ConflictSegment;

// Rows are built from the segments alone, so the other optional fields stay empty.
ConflictFile file_of(std::vector<ConflictSegment> segments) {
  return ConflictFile{"f.txt", std::move(segments), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// The base text is the same for each hunk; the expected rows are about the two sides.
ConflictHunk hunk(std::string ours, std::string theirs) { return ConflictHunk{"base\n", std::move(ours), std::move(theirs)}; }

// Both ends are included: lines(1, 3) is "p1\np2\np3\n". The number in the text lets a test see
// which lines survived a fold.
std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += fmt::format("p{}\n", i);
  return out;
}

// Expects a range taken from this same text; the second argument of substr is a length, hence the
// subtraction.
std::string_view cut(std::string_view text, LineRange r) { return text.substr(r.start, r.end - r.start); }

// The segment must be a hunk, since std::get throws on a plain one. The reference points into the
// file, so the file has to outlive it.
const std::string& side_text(const ConflictFile& f, size_t segment, Side side) {
  const auto& h = std::get<ConflictHunk>((*f.segments())[segment]);
  return side == Side::Ours ? h.ours : h.theirs;
}

// One short line per row, with the text the row points at.
std::vector<std::string> describe(const ConflictFile& f, const std::vector<SideRow>& rows) {
  std::vector<std::string> out;
  for (const SideRow& row : rows) {
    if (const auto* fold = std::get_if<FoldRow>(&row)) {
      out.push_back(fmt::format("fold {}", fold->count));
    } else if (const auto* c = std::get_if<ContextRow>(&row)) {
      out.push_back(fmt::format("{}/{} {}", c->ours_number, c->theirs_number,
                                cut(std::get<std::string>((*f.segments())[c->segment]), c->range)));
    } else if (const auto* u = std::get_if<UndecidedRow>(&row)) {
      out.push_back(fmt::format("undecided {}", u->hunk));
    } else {
      const auto& p = std::get<PairRow>(row);
      auto half = [&](const std::optional<SideLine>& line, Side side) {
        return line ? fmt::format("{}#{}:{}", cut(side_text(f, p.segment, side), line->range), line->index, line->number)
                    : std::string("-");
      };
      // The star marks a pair whose sides differ, and "first" the pair that opens its hunk.
      out.push_back(fmt::format("h{} {} | {}{}{}", p.hunk, half(p.ours, Side::Ours), half(p.theirs, Side::Theirs),
                                p.changed ? " *" : "", p.first_in_hunk ? " first" : ""));
    }
  }
  return out;
}

std::vector<std::string> describe(const ConflictFile& f, const std::vector<OutputRow>& rows) {
  std::vector<std::string> out;
  for (const OutputRow& row : rows) {
    if (const auto* fold = std::get_if<FoldRow>(&row)) {
      out.push_back(fmt::format("fold {}", fold->count));
    } else if (const auto* c = std::get_if<OutputContext>(&row)) {
      // The output number comes first and the ours number follows in brackets. They part after a
      // hunk that adds or drops lines, as in "3 (2) y".
      out.push_back(fmt::format("{} ({}) {}", c->output_number, c->ours_number,
                                cut(std::get<std::string>((*f.segments())[c->segment]), c->range)));
    } else if (const auto* h = std::get_if<HunkHeaderRow>(&row)) {
      out.push_back(fmt::format("header {}", h->hunk));
    } else if (const auto* u = std::get_if<UnresolvedRow>(&row)) {
      out.push_back(fmt::format("unresolved {}", u->hunk));
    } else if (const auto* e = std::get_if<EmptyRow>(&row)) {
      out.push_back(fmt::format("empty {}", e->hunk));
    } else {
      const auto& ch = std::get<ChosenRow>(row);
      // The number in brackets is the line's place in the side it was taken from, which lets a
      // test tell "2 (ours 1) o1" from a line of the same text on the other side.
      out.push_back(fmt::format("{} ({} {}) {}{}", ch.output_number, ch.side == Side::Ours ? "ours" : "theirs",
                                ch.side_number, cut(side_text(f, ch.segment, ch.side), ch.range),
                                ch.first_in_hunk ? " first" : ""));
    }
  }
  return out;
}

// Each case gives one file and one set of choices to both builders, so the two lists are held to
// the same input.
TEST(ConflictRows, SideAndOutputRowsOfSmallFiles) {
  struct Case {
    const char* name;
    ConflictFile file;
    Choices choices;
    std::vector<std::string> sides;
    std::vector<std::string> output;
  };
  // The arguments are the ours flags, the theirs flags and whether theirs comes first. The value
  // is named because braces around a single LineChoices are used for the list of choices below.
  LineChoices both_theirs_first({1, 1}, {1}, true);
  const Case cases[] = {
      {"one hunk, undecided",
       file_of({hunk("a\nb\n", "a\nc\n")}),
       {std::nullopt},
       {"undecided 0", "h0 a#0:1 | a#0:1 first", "h0 b#1:2 | c#1:2 *"},
       {"header 0", "unresolved 0"}},
      {"two hunks 17 plain lines apart fold the middle",
       file_of({std::string("top\n"), hunk("o\n", "t\n"), lines(1, 17), hunk("x\n", "y\n"), std::string("end\n")}),
       {LineChoices({1}, {0}, false), std::nullopt},
       {"1/1 top", "h0 o#0:2 | t#0:2 * first", "3/3 p1", "4/4 p2", "5/5 p3", "6/6 p4", "7/7 p5", "8/8 p6", "9/9 p7",
        "10/10 p8", "fold 1", "12/12 p10", "13/13 p11", "14/14 p12", "15/15 p13", "16/16 p14", "17/17 p15",
        "18/18 p16", "19/19 p17", "undecided 1", "h1 x#0:20 | y#0:20 * first", "21/21 end"},
       {"1 (1) top", "2 (ours 2) o first", "3 (3) p1", "4 (4) p2", "5 (5) p3", "6 (6) p4", "7 (7) p5", "8 (8) p6",
        "9 (9) p7", "10 (10) p8", "fold 1", "12 (12) p10", "13 (13) p11", "14 (14) p12", "15 (15) p13",
        "16 (16) p14", "17 (17) p15", "18 (18) p16", "19 (19) p17", "header 1", "unresolved 1", "20 (21) end"}},
      {"empty ours side",
       file_of({std::string("x\n"), hunk("", "t1\nt2\n"), std::string("y\n")}),
       {LineChoices({}, {0, 1}, true)},
       {"1/1 x", "h0 - | t1#0:2 * first", "h0 - | t2#1:3 *", "2/4 y"},
       {"1 (1) x", "2 (theirs 3) t2 first", "3 (2) y"}},
      {"both sides empty, decided with nothing",
       file_of({std::string("x\n"), hunk("", ""), std::string("y\n")}),
       {LineChoices({}, {}, false)},
       {"1/1 x", "h0 - | - * first", "2/2 y"},
       {"1 (1) x", "empty 0", "2 (2) y"}},
      {"theirs first lists theirs before ours",
       file_of({hunk("o1\no2\n", "t1\n"), std::string("z\n")}),
       {both_theirs_first},
       {"h0 o1#0:1 | t1#0:1 * first", "h0 o2#1:2 | - *", "3/2 z"},
       {"1 (theirs 1) t1 first", "2 (ours 1) o1", "3 (ours 2) o2", "4 (3) z"}},
      {"CRLF lines give the ranges of LF ones",
       file_of({std::string("a\r\n"), hunk("o\r\n", "t\r\n"), std::string("b\r\n")}),
       {LineChoices({1}, {1}, false)},
       {"1/1 a", "h0 o#0:2 | t#0:2 * first", "3/3 b"},
       {"1 (1) a", "2 (ours 2) o first", "3 (theirs 2) t", "4 (3) b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.file, side_rows(c.file, c.choices)), c.sides) << c.name;
    EXPECT_EQ(describe(c.file, output_rows(c.file, c.choices)), c.output) << c.name;
  }
}

// Pins the fold boundary from both sides: 17 lines between hunks lose one, while 16 lose none.
TEST(ConflictRows, FoldsKeepEightLinesBesideHunksAndNoneAtTheEnds) {
  auto ranges = collect_line_ranges(lines(1, 17));
  ASSERT_EQ(ranges.size(), 17u);
  auto count_folds = [](const std::vector<ContextItem>& items) {
    std::vector<uint32_t> out;
    for (const auto& item : items)
      if (const auto* fold = std::get_if<FoldRow>(&item)) out.push_back(fold->count);
    return out;
  };
  EXPECT_EQ(count_folds(fold_context(ranges, false, false)), std::vector<uint32_t>{1});
  // Eight lines, the fold and eight more make 17 items, as many as the input lines, so the fold
  // count is checked separately.
  EXPECT_EQ(fold_context(ranges, false, false).size(), 17u);
  EXPECT_EQ(count_folds(fold_context(ranges, true, false)), std::vector<uint32_t>{9}) << "first: head 0, tail 8";
  // One fold standing for 17 - 8 = 9 lines, then the 8 lines beside the hunk.
  EXPECT_EQ(fold_context(ranges, true, false).size(), 9u);
  EXPECT_EQ(count_folds(fold_context(ranges, true, true)), std::vector<uint32_t>{17}) << "no hunks: one fold";
  EXPECT_EQ(fold_context(ranges, true, true).size(), 1u);
  auto sixteen = collect_line_ranges(lines(1, 16));
  EXPECT_TRUE(count_folds(fold_context(sixteen, false, false)).empty()) << "16 lines between hunks stay whole";
  // Five lines are fewer than the 8 kept at the end, so the stretch comes back whole even as the
  // first segment.
  EXPECT_EQ(fold_context(collect_line_ranges(lines(1, 5)), true, false).size(), 5u);
  EXPECT_TRUE(fold_context({}, true, true).empty());

  // The CR and LF at bytes 1 and 2 belong to the first line, the LF at 3 is a blank line, and "b"
  // counts although no LF ends it.
  EXPECT_EQ(collect_line_ranges("a\r\n\nb"), (std::vector<LineRange>{{0, 1}, {3, 3}, {4, 5}}));
  EXPECT_TRUE(collect_line_ranges("").empty());
}

// The number column is sized by the largest number the rows show: the last shown line of a
// side or of the output, not a folded line nor the file's line count.
TEST(ConflictRows, TheLargestNumberIsTheLargestShown) {
  EXPECT_EQ(largest_number({}, {}), 0u);
  const ConflictFile f = file_of({lines(1, 1200), hunk("o\n", "t1\nt2\nt3\n"), lines(1, 30), hunk("x\n", "y\n"),
                                  lines(1, 5000)});
  // Two empty optionals, so both hunks begin undecided and add nothing to the output numbers.
  Choices choices(2);
  // Theirs: 1200 lines, 3, 30, 1, and the first 8 of the last stretch before its fold.
  EXPECT_EQ(largest_number(side_rows(f, choices), output_rows(f, choices)), 1242u);
  // Both sides taken whole: the output outgrows either side.
  choices[0] = LineChoices({1}, {1, 1, 1}, false);
  // The output now counts 1200 + (1 + 3) + 30 + (1 + 1) + 8 = 1244, while theirs still ends at
  // 1242 and ours at 1240.
  choices[1] = LineChoices({1}, {1}, false);
  EXPECT_EQ(largest_number(side_rows(f, choices), output_rows(f, choices)), 1244u);
}

}  // namespace
}  // namespace zorv_app::conflicts
