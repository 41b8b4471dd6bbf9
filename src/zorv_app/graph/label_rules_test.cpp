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
  std::vector<RowRef> row = {tag("v2"), local("dev"), local("main")};
  auto labels = classify_row(row, "main");
  EXPECT_EQ(first_chip(labels), 2u);
  EXPECT_EQ(visible_count(labels) - 1, 2u);  // the overflow chip counts the others
  auto hidden = classify_row(std::vector<RowRef>{head()}, "main");
  EXPECT_EQ(first_chip(hidden), std::nullopt);
  EXPECT_EQ(visible_count(hidden), 0u);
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
