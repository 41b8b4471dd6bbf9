/*
 * Checks the label rules on small hand-made rows, then the cache on a large one. The first tests
 * go through `classify_row` and read visibility, class and first chip from its result. A later one
 * uses `classify` as the yardstick for `classify_row`, and that result in turn as the yardstick
 * for `shown_labels`. The cache test depends on its order of calls, since each step builds on what
 * the earlier ones left in the cache.
 */
#include "zorv_app/graph/label_rules.h"

#include <gtest/gtest.h>

namespace zorv_app::graph::labels {
namespace {

RowRef local(std::string n) { return {std::move(n), RefKind::LocalBranch}; }
RowRef remote(std::string n) { return {std::move(n), RefKind::RemoteBranch}; }
RowRef tag(std::string n) { return {std::move(n), RefKind::Tag}; }
RowRef head() { return {"HEAD", RefKind::Head}; }

TEST(Labels, HeadsRowOnItsBranch) {
  std::vector<RowRef> row = {head(), local("main"), remote("origin/main")};
  auto labels = classify_row(row, "main");
  EXPECT_FALSE(labels[0].visible());
  // The 1 is the sync value: origin/main is in the same row, so the local chip also stands for it.
  EXPECT_EQ(labels[1], (ClassifiedLabel{"main", LabelClass::Current, RefKind::LocalBranch, 1}));
  EXPECT_FALSE(labels[2].visible());
  EXPECT_EQ(first_chip(labels), 1u);
  EXPECT_EQ(visible_count(labels), 1u);

  // The same refs on another row: main is an ordinary local branch, still first.
  auto elsewhere = classify_row(std::vector<RowRef>{local("main"), remote("origin/main")}, std::nullopt);
  EXPECT_EQ(elsewhere[0].label_class, LabelClass::Local);
  EXPECT_EQ(first_chip(elsewhere), 0u);
}

TEST(Labels, VisibilityRules) {
  struct Case {
    const char* what;
    std::vector<RowRef> row;
    std::optional<std::string> current;
    std::vector<bool> visible;
  };
  // The name is cut at the first slash only: "origin/feature/x" leaves "feature/x", which matches
  // the local of that name but not "x". A remote without a slash leaves nothing to match, so it
  // shows even beside a local of the same name.
  const Case cases[] = {
      {"detached HEAD shows", {head(), tag("v1")}, std::nullopt, {true, true}},
      {"remote of a local with a slash", {local("feature/x"), remote("origin/feature/x")}, std::nullopt, {true, false}},
      {"remote next to a different local", {local("x"), remote("origin/feature/x")}, std::nullopt, {true, true}},
      {"remote without a slash", {local("origin"), remote("origin")}, std::nullopt, {true, true}},
  };
  for (const Case& c : cases) {
    auto labels = classify_row(c.row, c.current);
    std::vector<bool> visible;
    for (const auto& l : labels) visible.push_back(l.visible());
    EXPECT_EQ(visible, c.visible) << c.what;
  }
  auto detached = classify_row(std::vector<RowRef>{head()}, std::nullopt);
  EXPECT_EQ(detached[0].label_class, LabelClass::Head);
}

TEST(Labels, FirstChipAndOverflow) {
  // The current branch is put last, so a first chip of 2 can only come from its class and not from
  // its place.
  std::vector<RowRef> row = {tag("v2"), local("dev"), local("main")};
  auto labels = classify_row(row, "main");
  EXPECT_EQ(first_chip(labels), 2u);
  EXPECT_EQ(visible_count(labels) - 1, 2u);  // the overflow chip counts the others
  // HEAD gives way to the current branch even though that branch has no label in this row, which
  // leaves nothing to draw.
  auto hidden = classify_row(std::vector<RowRef>{head()}, "main");
  EXPECT_EQ(first_chip(hidden), std::nullopt);
  EXPECT_EQ(visible_count(hidden), 0u);
}

// The row's classification at once agrees with the rule for each label alone, and the shown
// labels are the visible ones with their first chip.
TEST(Labels, ARowAtOnceAgreesWithEachLabelAlone) {
  struct Case {
    const char* what;
    std::vector<RowRef> row;
    std::optional<std::string> current;
  };
  // The rows mix names that match after the first slash with near misses: "o/b/c" leaves "b/c",
  // which is neither "b" nor "a/b", and "origin/main/x" leaves "main/x", not "main".
  const Case cases[] = {
      {"HEAD's row on its branch", {head(), local("dev"), local("main"), remote("origin/main"), tag("v1")}, "main"},
      {"detached", {head(), local("main"), remote("origin/main"), remote("upstream/main")}, std::nullopt},
      {"remotes of other locals", {local("a/b"), local("b"), remote("origin/a/b"), remote("o/b/c"), remote("x")}, {}},
      {"a remote named as a local's rest", {local("main"), remote("main"), remote("origin/main/x")}, "main"},
      {"the current branch after others", {local("a"), local("b"), local("c"), remote("r/c")}, "c"},
      {"nothing shown", {head()}, "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string_view> current;
    if (c.current) current = *c.current;
    const auto row = classify_row(c.row, current);
    // A fatal check, because the loop below indexes both vectors with the same `i`.
    ASSERT_EQ(row.size(), c.row.size());
    for (size_t i = 0; i < c.row.size(); ++i) EXPECT_EQ(row[i], classify(c.row[i], c.row, current)) << i;

    const RowLabels shown = shown_labels(c.row, current);
    std::vector<ClassifiedLabel> visible;
    for (const auto& l : row)
      if (l.visible()) visible.push_back(l);
    ASSERT_EQ(shown.count(), visible.size());
    for (size_t i = 0; i < shown.count(); ++i) EXPECT_EQ(shown.label(c.row, i), visible[i]) << i;
    const auto first = first_chip(row);
    EXPECT_EQ(shown.first.has_value(), first.has_value());
    if (first && shown.first) {
      // The labels are compared, not the indices, since the two count differently: on HEAD's row
      // on its branch, `first_chip` gives 2 in the full row while `shown.first` is 1, HEAD being
      // left out.
      EXPECT_EQ(shown.label(c.row, *shown.first), row[*first]);
    }
  }
}

// A row of many labels: its cache entry is made once, and the cache keeps a few hundred rows
// whatever was drawn before.
TEST(Labels, TheCacheHoldsAFewRowsOfOneHistory) {
  zorv_git::loader::History h;
  h.load_number = 1;
  h.head_row = 0;
  h.current_branch = "main";
  std::vector<RowRef> many = {head(), local("main")};
  for (int i = 0; i < 20000; ++i) many.push_back(local("many/" + std::to_string(i)));
  many.push_back(remote("origin/main"));
  h.row_refs[0] = many;
  for (uint32_t r = 1; r < 2 * LabelCache::kRows; ++r) h.row_refs[r] = {tag("t" + std::to_string(r))};

  LabelCache cache;
  const RowLabels& top = cache.of(h, 0);
  EXPECT_EQ(top.count(), 20001u);  // HEAD and origin/main hidden
  ASSERT_TRUE(top.first);
  EXPECT_EQ(top.label(many, *top.first), (ClassifiedLabel{"main", LabelClass::Current, RefKind::LocalBranch, 1}));
  // An equal address shows that the second call found the stored entry and built no new one.
  EXPECT_EQ(&cache.of(h, 0), &top);
  EXPECT_EQ(cache.of(h, 5000).count(), 0u);  // no labels: nothing kept
  // Row 0 and rows 1 to 255 fill the 256 places. Row 256 then empties the cache, and rows 256 to
  // 511 fill it again. `top` refers to an entry that is gone by then, so it is not read after this
  // loop.
  for (uint32_t r = 1; r < 2 * LabelCache::kRows; ++r) EXPECT_EQ(cache.of(h, r).count(), 1u);
  EXPECT_LE(cache.size(), LabelCache::kRows);

  // Another history starts the cache again.
  zorv_git::loader::History next = h;
  next.load_number = 2;
  next.row_refs.erase(0);
  EXPECT_EQ(cache.of(next, 0).count(), 0u);
  // The old rows are dropped before the refs are looked at, so even a row without labels empties
  // the cache.
  EXPECT_EQ(cache.size(), 0u);
}

TEST(Labels, OnlyBranchesAreDraggable) {
  EXPECT_TRUE(draggable(RefKind::LocalBranch, "main"));
  EXPECT_TRUE(draggable(RefKind::RemoteBranch, "origin/main"));
  EXPECT_FALSE(draggable(RefKind::RemoteBranch, "origin/HEAD"));
  EXPECT_FALSE(draggable(RefKind::Tag, "v1"));
  EXPECT_FALSE(draggable(RefKind::Head, "HEAD"));
}

}  // namespace
}  // namespace zorv_app::graph::labels
