#include "zorv_app/menu/ref_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::menu {
namespace {

// A menu entry as text: "name", or "title[a,b]" for a submenu.
using Item = std::string;

Item submenu(std::string title, std::vector<Item> items) {
  std::string out = title + "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::vector<Item> refs(int n) {
  std::vector<Item> out;
  for (int i = 0; i < n; ++i) out.push_back("r" + std::to_string(i));
  return out;
}

TEST(RefFolding, RefsThatDoNotFitGoIntoMoreRefs) {
  struct Case {
    size_t room;
    int items;
    std::vector<Item> expected;
  };
  const Case cases[] = {
      {0, 0, {}},
      {0, 1, {"More refs[r0]"}},
      {1, 1, {"r0"}},
      {1, 2, {"More refs[r0,r1]"}},
      {2, 2, {"r0", "r1"}},
      {2, 3, {"r0", "More refs[r1,r2]"}},
      {3, 4, {"r0", "r1", "More refs[r2,r3]"}},
      {4, 4, {"r0", "r1", "r2", "r3"}},
      {4, 5, {"r0", "r1", "r2", "More refs[r3,r4]"}},
      {5, 5, {"r0", "r1", "r2", "r3", "More refs[r4]"}},
      {6, 4, {"r0", "r1", "r2", "r3"}},
      {6, 6, {"r0", "r1", "r2", "r3", "More refs[r4,r5]"}},
      {12, 5, {"r0", "r1", "r2", "r3", "More refs[r4]"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_extra_refs(refs(c.items), c.room, submenu), c.expected) << "room " << c.room << ", " << c.items;
  }
}

TEST(RefFolding, OneEntryOrASubmenu) {
  EXPECT_EQ(item_or_submenu("Merge", refs(0), submenu), std::nullopt);
  EXPECT_EQ(item_or_submenu("Merge", refs(1), submenu), "r0");
  EXPECT_EQ(item_or_submenu("Merge", refs(2), submenu), "Merge[r0,r1]");
}

TEST(RefFolding, KitMenuItemsFoldIntoAKitSubmenu) {
  using zorv_ui::components::menu::MenuItem;
  std::vector<MenuItem> items;
  for (int i = 0; i < 5; ++i) items.push_back(MenuItem::make_action(frame::SharedString("r" + std::to_string(i))));
  auto folded = fold_extra_refs(std::move(items), 4);
  ASSERT_EQ(folded.size(), 4u);
  EXPECT_EQ(folded[3].label.view(), "More refs");
  EXPECT_EQ(folded[3].children.size(), 2u);
}

}  // namespace
}  // namespace zorv_app::menu
