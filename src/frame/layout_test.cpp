/*
 * Lays out small trees with the layout engine and compares the rectangles of their nodes, first
 * with hand-computed ones and then, for random trees, with a second run that has the measurement
 * cache off. A tree is written as nested values that own their styles and words; build turns it
 * into engine nodes and lists their ids in pre-order, so that index i in a result stands for the
 * same node everywhere. The engine is handed references into that tree, which therefore has to
 * stay alive and unmoved until compute_layout has returned. The random generator draws tree and
 * space from one seed, so a seed number is enough to get a failing case again.
 */
#include "frame/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "frame/styled.h"

namespace frame {
namespace {

// A style built with the element builder: B().flex().w(px(10)).s
struct B : Styled<B> {
  Style s;
  // Hands out the same style whichever field is asked for, so every builder call ends up in `s`.
  Style& style_for(StyleField) { return s; }
};

// Content that wraps like words: `count` words of `word` pixels, `line` pixels per line,
// the baseline at 0.8 of the line.
struct Words {
  // Has to be at least 1: with no words measure_words would get 0 words per line and divide by it.
  int count;
  // Has to be above 0, since the width is divided by it.
  float word;
  float line;
};

// A node with `words` becomes a measured leaf, and build then ignores its `children`.
struct Node {
  Style style;
  std::vector<Node> children;
  std::optional<Words> words;
};

Node box(B b, std::vector<Node> children = {}) { return Node{b.s, std::move(children), std::nullopt}; }
Node words(B b, Words w) { return Node{b.s, {}, w}; }

// Picks a width, fits whole words into it and reports the box those words fill. Five words of 20
// with lines of 10 in a width of 50: floor(2.5) = 2 per line, 3 lines, so 40 by 30 with the
// baseline at 8. The available height is not read, as MeasureFn demands.
Measured measure_words(void* context, Size<std::optional<float>> known, Size<AvailableSpace> available) {
  const Words& w = *static_cast<const Words*>(context);
  // A known width wins over the available one. Min-content becomes width 0, which the next step
  // turns into one word per line; max-content becomes a width so large that all the words share a
  // line, yet small enough that the quotient fits an int for words of half a pixel or more.
  float width = known.width ? *known.width
                : available.width.is_definite() ? available.width.value
                : available.width.kind == AvailableSpace::Kind::MinContent ? 0
                                                                          : 1e9f;
  // At least one word goes on a line even if it is wider than the space, so the result may be
  // wider than the width asked for.
  int per_line = std::max(1, static_cast<int>(std::floor(width / w.word)));
  // Without this cap a short text would report the width of words it does not have: one word of 10
  // in a width of 100 has to measure 10, not 100.
  per_line = std::min(per_line, w.count);
  // Division rounded up, so a last line that is only partly filled counts too: 5 words at 2 per
  // line give (5 + 1) / 2 = 3.
  int lines = (w.count + per_line - 1) / per_line;
  return {{per_line * w.word, lines * w.line}, w.line * 0.8f};
}

// Requests the children before their parent, because request_layout takes their ids, yet lists the
// parent first. For a root with leaves a and b the engine sees a, b, root while `preorder` ends up
// as root, a, b. The engine receives references to the style and the address of the words, hence
// the non-const reference to a node that must outlive the layout.
LayoutId build(LayoutEngine& engine, Node& n, std::vector<LayoutId>& preorder) {
  // The place is kept as an index because the recursion appends to `preorder` and may move its
  // storage. The 0 pushed next holds the place until the id is known.
  size_t slot = preorder.size();
  preorder.push_back(0);
  if (n.words) {
    preorder[slot] = engine.request_measured_layout(n.style, &measure_words, &*n.words);
    return preorder[slot];
  }
  std::vector<LayoutId> kids;
  for (Node& c : n.children) kids.push_back(build(engine, c, preorder));
  preorder[slot] = engine.request_layout(n.style, kids);
  return preorder[slot];
}

struct Case {
  std::string name;
  Node tree;
  std::vector<Bounds> expected;  // every node, in pre-order
  // Definite on both axes. Not read when `max_content` is set; a case that sets the flag fills
  // this in only because the initializer is positional.
  Size<float> space{200, 200};
  bool max_content = false;  // laid out in unlimited space, as tooltips and drag previews are
};

Bounds bx(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

B row() { return B().flex().flex_row(); }
B col() { return B().flex().flex_col(); }
B sized(float w, float h) { return B().w(px(w)).h(px(h)); }

// Expected rectangles are measured from the root's origin, not from the parent's. A new case needs
// one for every node of its tree, hidden and absolute ones included, in the order build visits
// them.
std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"row of fixed boxes", box(row().w(px(100)), {box(sized(10, 10)), box(sized(20, 10))}),
               {bx(0, 0, 100, 10), bx(0, 0, 10, 10), bx(10, 0, 20, 10)}});
  c.push_back({"column of fixed boxes", box(col().w(px(100)), {box(sized(10, 10)), box(sized(20, 15))}),
               {bx(0, 0, 100, 25), bx(0, 0, 10, 10), bx(0, 10, 20, 15)}});
  c.push_back({"gap between items",
               box(row().w(px(100)).gap(px(5)), {box(sized(10, 10)), box(sized(10, 10)), box(sized(10, 10))}),
               {bx(0, 0, 100, 10), bx(0, 0, 10, 10), bx(15, 0, 10, 10), bx(30, 0, 10, 10)}});
  // Sizes are border-box sizes, so the width stays 100, while the auto height adds both edges: 10
  // + 2 * (10 + 2) = 34. The child starts after border and padding, at 12.
  c.push_back({"padding and border",
               box(row().w(px(100)).p(px(10)).border(2), {box(sized(10, 10))}),
               {bx(0, 0, 100, 34), bx(12, 12, 10, 10)}});
  // The first box runs from -5 to 5, so the second starts at 5 + 2.5 = 7.5. The top margin counts
  // towards the height of the row: 1.5 + 10 = 11.5.
  c.push_back({"negative and fractional margins",
               box(row().w(px(100)), {box(sized(10, 10).ml(px(-5))), box(sized(10, 10).ml(px(2.5)).mt(px(1.5)))}),
               {bx(0, 0, 100, 11.5f), bx(-5, 0, 10, 10), bx(7.5f, 1.5f, 10, 10)}});
  // pct takes a number out of 100 and relative a fraction of 1: 50 percent of 200 is 100, and 0.25
  // of 200 is 50.
  c.push_back({"percent and fraction sizes",
               box(row().w(px(200)).h(px(50)),
                   {box(B().w(pct(50)).h(px(10))), box(B().w(relative(0.25f)).h(px(10))), box(B().w(px(10)).h(pct(100)))}),
               {bx(0, 0, 200, 50), bx(0, 0, 100, 10), bx(100, 0, 50, 10), bx(150, 0, 10, 50)}});
  c.push_back({"a percent height of an auto height is auto",
               box(col().w(px(100)), {box(B().w(px(10)).h(pct(50))), box(sized(10, 10))}),
               {bx(0, 0, 100, 10), bx(0, 0, 10, 0), bx(0, 0, 10, 10)}});
  c.push_back({"min and max sizes",
               box(row().w(px(200)), {box(sized(100, 10).max_w(px(50))), box(sized(30, 10).min_w(px(80)))}),
               {bx(0, 0, 200, 10), bx(0, 0, 50, 10), bx(50, 0, 80, 10)}});
  // With both bases at 0 all 200 pixels are free and are split 1 to 3, into 50 and 150.
  c.push_back({"grow shares the free space by factor",
               box(row().w(px(200)), {box(B().flex_grow(1).flex_basis(px(0)).h(px(10))),
                                     box(B().flex_grow(3).flex_basis(px(0)).h(px(10)))}),
               {bx(0, 0, 200, 10), bx(0, 0, 50, 10), bx(50, 0, 150, 10)}});
  // Only what the bases leave is shared: 200 - 20 - 60 = 120, so each item gets 60 on top of its
  // basis, 80 and 120.
  c.push_back({"grow adds to the basis",
               box(row().w(px(200)), {box(B().flex_grow(1).flex_basis(px(20)).h(px(10))),
                                     box(B().flex_grow(1).flex_basis(px(60)).h(px(10)))}),
               {bx(0, 0, 200, 10), bx(0, 0, 80, 10), bx(80, 0, 120, 10)}});
  // The items are 150 too wide, and that is taken off in the ratio 100 to 200: 50 from the first,
  // 100 from the second.
  c.push_back({"shrink is proportional to the basis",
               box(row().w(px(150)), {box(sized(100, 10)), box(sized(200, 10))}),
               {bx(0, 0, 150, 10), bx(0, 0, 50, 10), bx(50, 0, 100, 10)}});
  // By proportion the first item would shrink to 50. It is held at its minimum of 80, and the
  // second has to take up the rest: 150 - 80 = 70.
  c.push_back({"a minimum freezes a shrinking item",
               box(row().w(px(150)), {box(sized(100, 10).min_w(px(80))), box(sized(200, 10))}),
               {bx(0, 0, 150, 10), bx(0, 0, 80, 10), bx(80, 0, 70, 10)}});
  c.push_back({"shrink 0 keeps the size",
               box(row().w(px(100)), {box(sized(80, 10).flex_shrink_0()), box(sized(80, 10))}),
               {bx(0, 0, 100, 10), bx(0, 0, 80, 10), bx(80, 0, 20, 10)}});
  c.push_back({"the basis wins over the width", box(row().w(px(200)), {box(sized(100, 10).flex_basis(px(30)))}),
               {bx(0, 0, 200, 10), bx(0, 0, 30, 10)}});
  c.push_back({"align-items center", box(row().w(px(100)).h(px(50)).items_center(), {box(sized(10, 10))}),
               {bx(0, 0, 100, 50), bx(0, 20, 10, 10)}});
  c.push_back({"align-items end", box(row().w(px(100)).h(px(50)).items_end(), {box(sized(10, 10))}),
               {bx(0, 0, 100, 50), bx(0, 40, 10, 10)}});
  c.push_back({"align-items stretch fills the line, within the maximum",
               box(row().w(px(100)).h(px(50)), {box(B().w(px(10))), box(B().w(px(10)).max_h(px(20)))}),
               {bx(0, 0, 100, 50), bx(0, 0, 10, 50), bx(10, 0, 10, 20)}});
  c.push_back({"align-self overrides align-items",
               box(row().w(px(100)).h(px(50)).items_start(), {box(sized(10, 10)), box(sized(10, 10).self_end())}),
               {bx(0, 0, 100, 50), bx(0, 0, 10, 10), bx(10, 40, 10, 10)}});
  // The baselines lie at 8 and 16, so the smaller text moves down by 8. The line is still 20 high,
  // since 8 + 10 stays within it.
  c.push_back({"baseline alignment lines up the first baselines",
               box(row().w(px(100)).items_baseline(), {words(B(), {1, 10, 10}), words(B(), {1, 10, 20})}),
               {bx(0, 0, 100, 20), bx(0, 8, 10, 10), bx(10, 0, 10, 20)}});
  c.push_back({"wrap breaks lines where items no longer fit",
               box(row().w(px(150)).flex_wrap(), {box(sized(60, 10)), box(sized(60, 10)), box(sized(60, 10))}),
               {bx(0, 0, 150, 20), bx(0, 0, 60, 10), bx(60, 0, 60, 10), bx(0, 10, 60, 10)}});
  // Two items and a gap take 130 of the 150, so the third wraps. The two lines with the gap
  // between them are 30 high, and half of the remaining 70 goes above them: the lines start at 35
  // and at 35 + 10 + 10 = 55.
  c.push_back({"wrap with gaps and align-content center",
               box(row().w(px(150)).h(px(100)).flex_wrap().gap(px(10)).content_center(),
                   {box(sized(60, 10)), box(sized(60, 10)), box(sized(60, 10))}),
               {bx(0, 0, 150, 100), bx(0, 35, 60, 10), bx(70, 35, 60, 10), bx(0, 55, 60, 10)}});
  c.push_back({"wrap-reverse stacks lines from the bottom",
               box(row().w(px(150)).flex_wrap_reverse(), {box(sized(60, 10)), box(sized(60, 10)), box(sized(60, 10))}),
               {bx(0, 0, 150, 20), bx(0, 10, 60, 10), bx(60, 10, 60, 10), bx(0, 0, 60, 10)}});
  c.push_back({"row-reverse starts at the right",
               box(B().flex().flex_row_reverse().w(px(100)), {box(sized(10, 10)), box(sized(20, 10))}),
               {bx(0, 0, 100, 10), bx(90, 0, 10, 10), bx(70, 0, 20, 10)}});
  c.push_back({"column-reverse starts at the bottom",
               box(B().flex().flex_col_reverse().w(px(100)).h(px(100)), {box(sized(10, 10)), box(sized(10, 20))}),
               {bx(0, 0, 100, 100), bx(0, 90, 10, 10), bx(0, 70, 10, 20)}});
  // The second box measures its insets from the far edges: 100 - 5 - 10 = 85. The third has no
  // width and gets it from its two insets: 100 - 10 - 10 = 80. The last box sits at 10, right
  // after the first, as if the three between them were not there.
  c.push_back({"absolute boxes sit at their insets and leave the flow alone",
               box(row().w(px(100)).h(px(100)),
                   {box(sized(10, 10)), box(sized(30, 40).absolute().left(px(10)).top(px(20))),
                    box(sized(10, 10).absolute().right(px(5)).bottom(px(5))),
                    box(B().absolute().left(px(10)).right(px(10)).top(px(0)).h(px(5))), box(sized(10, 10))}),
               {bx(0, 0, 100, 100), bx(0, 0, 10, 10), bx(10, 20, 30, 40), bx(85, 85, 10, 10), bx(10, 0, 80, 5),
                bx(10, 0, 10, 10)}});
  c.push_back({"an absolute box without insets follows the alignment",
               box(row().w(px(100)).h(px(100)).justify_center().items_center(), {box(sized(20, 20).absolute())}),
               {bx(0, 0, 100, 100), bx(40, 40, 20, 20)}});
  // Shrink to fit: the content's widest form where it fits, else the space left, never less
  // than the content's narrowest form (a menu's submenu placed past its parent's edge).
  c.push_back({"an absolute box is as wide as its content where that fits, and never narrower than it",
               box(row().w(px(100)).h(px(50)),
                   {box(col().absolute().left(px(20)).top(px(0)), {words(B(), {5, 20, 10})}),
                    box(col().absolute().left(px(120)).top(px(0)).min_w(px(60)), {box(sized(150, 10))}),
                    box(col().absolute().left(px(0)).top(px(30)), {words(B(), {2, 20, 10})})}),
               {bx(0, 0, 100, 50), bx(20, 0, 80, 20), bx(20, 0, 80, 20), bx(120, 0, 150, 10), bx(120, 0, 150, 10),
                bx(0, 30, 40, 10), bx(0, 30, 40, 10)}});
  c.push_back({"an auto margin takes the free space", box(row().w(px(100)), {box(sized(10, 10).ml(auto_length()))}),
               {bx(0, 0, 100, 10), bx(90, 0, 10, 10)}});
  c.push_back({"auto margins on both sides centre",
               box(row().w(px(100)).h(px(30)), {box(sized(10, 10).mx(auto_length()).my(auto_length()))}),
               {bx(0, 0, 100, 30), bx(45, 10, 10, 10)}});
  // The second item leaves 10 pixels, but one word needs 20, so the first item stops at 20 and the
  // row overflows to 60. Compare the next two cases, where the same item goes down to 10.
  c.push_back({"an item does not shrink below its content's minimum",
               box(row().w(px(50)), {box(B().flex_1(), {words(B(), {3, 20, 10})}), box(sized(40, 10).flex_shrink_0())}),
               {bx(0, 0, 50, 30), bx(0, 0, 20, 30), bx(0, 0, 20, 30), bx(20, 0, 40, 10)}});
  c.push_back({"min-width 0 lets it shrink",
               box(row().w(px(50)),
                   {box(B().flex_1().min_w(px(0)), {words(B(), {3, 20, 10})}), box(sized(40, 10).flex_shrink_0())}),
               {bx(0, 0, 50, 30), bx(0, 0, 10, 30), bx(0, 0, 10, 30), bx(10, 0, 40, 10)}});
  c.push_back({"overflow hidden lets it shrink",
               box(row().w(px(50)), {box(B().flex_1().overflow_hidden(), {words(B(), {3, 20, 10})}),
                                    box(sized(40, 10).flex_shrink_0())}),
               {bx(0, 0, 50, 30), bx(0, 0, 10, 30), bx(0, 0, 10, 30), bx(10, 0, 40, 10)}});
  // The leaf is stretched to the column's 50, although its two words per line fill only 40. Its
  // height comes from wrapping at that width: three lines.
  c.push_back({"text wraps at the width of a column", box(col().w(px(50)), {words(B(), {5, 20, 10})}),
               {bx(0, 0, 50, 30), bx(0, 0, 50, 30)}});
  // items_start keeps the inner row from being stretched to 200, so its width is that of its
  // content, 5 * 20 = 100.
  c.push_back({"a row sized by its content wraps nothing",
               box(B().flex().flex_col().items_start().w(px(200)), {box(row(), {words(B(), {5, 20, 10})})}),
               {bx(0, 0, 200, 10), bx(0, 0, 100, 10), bx(0, 0, 100, 10)}});
  c.push_back({"grow in a column", box(col().w(px(40)).h(px(100)), {box(B().flex_grow(1)), box(B().h(px(20)))}),
               {bx(0, 0, 40, 100), bx(0, 0, 40, 80), bx(0, 80, 40, 20)}});
  // The hidden box still has an id and so an entry among the expected rectangles, an empty one.
  c.push_back({"a hidden box takes no space",
               box(row().w(px(100)), {box(sized(10, 10)), box(sized(20, 10).hidden()), box(sized(10, 10))}),
               {bx(0, 0, 100, 10), bx(0, 0, 10, 10), bx(0, 0, 0, 0), bx(10, 0, 10, 10)}});
  // The auto margins share the 50 pixels left beside the second box, 25 on each side. The third
  // starts at 10 + 10 + 5 = 25, which makes the block 35 high.
  c.push_back({"block boxes stack and fill the width",
               box(B().w(px(100)), {box(B().h(px(10))), box(sized(50, 10).mx(auto_length())),
                                    box(B().h(px(10)).mt(px(5)))}),
               {bx(0, 0, 100, 35), bx(0, 0, 100, 10), bx(25, 10, 50, 10), bx(0, 25, 100, 10)}});
  c.push_back({"a root fills the width of its space", box(B(), {box(B().h(px(20)))}),
               {bx(0, 0, 300, 20), bx(0, 0, 300, 20)},
               {300, 200}});
  // Ten percent of the outer row's 200 is 20; taken of the box's own width of 50 it would be 5.
  c.push_back({"percent padding is of the containing width",
               box(row().w(px(200)), {box(row().w(px(50)).pl(pct(10)), {box(sized(10, 10))})}),
               {bx(0, 0, 200, 10), bx(0, 0, 50, 10), bx(20, 0, 10, 10)}});
  // The maximum of 50 includes the padding, which leaves 40 for the text: two words per line,
  // three lines, 30 high, and 40 with the padding. The root has no space to fill and takes the
  // width of its child.
  c.push_back({"in unlimited space a capped box wraps its text at its maximum width",
               box(B(), {box(B().max_w(px(50)).p(px(5)), {words(B(), {5, 20, 10})})}),
               {bx(0, 0, 50, 40), bx(0, 0, 50, 40), bx(5, 5, 40, 30)},
               {0, 0},
               true});
  return c;
}

TEST(Layout, FlexboxFollowsTheCssRules) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LayoutEngine engine;
    std::vector<LayoutId> ids;
    LayoutId root = build(engine, c.tree, ids);
    if (c.max_content) {
      engine.compute_layout(root, {AvailableSpace::max_content(), AvailableSpace::max_content()});
    } else {
      engine.compute_layout(root, {AvailableSpace::definite(c.space.width), AvailableSpace::definite(c.space.height)});
    }
    // Guards the indexing below. As an ASSERT it leaves the whole test, so the cases after a wrong
    // count are not run.
    ASSERT_EQ(ids.size(), c.expected.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      Bounds got = engine.layout_bounds(ids[i]);
      const Bounds& want = c.expected[i];
      // Positions and sizes may differ by rounding here, unlike in the cache test, which compares
      // exactly.
      EXPECT_NEAR(got.origin.x, want.origin.x, 0.01) << "node " << i;
      EXPECT_NEAR(got.origin.y, want.origin.y, 0.01) << "node " << i;
      EXPECT_NEAR(got.size.width, want.size.width, 0.01) << "node " << i;
      EXPECT_NEAR(got.size.height, want.size.height, 0.01) << "node " << i;
    }
  }
}

// Two items of 20 in a row of 100 leave 60 free; `a` and `b` are their x positions. SpaceAround
// gives each item 30, half on either side, so they start at 15 and 15 + 20 + 30 = 65. SpaceEvenly
// makes three equal gaps of 20, so they start at 20 and 60.
TEST(Layout, JustifyContentPlacesTheFreeSpace) {
  struct J {
    Justify justify;
    float a, b;
  };
  for (J j : {J{Justify::Start, 0, 20}, J{Justify::End, 60, 80}, J{Justify::Center, 30, 50},
              J{Justify::SpaceBetween, 0, 80}, J{Justify::SpaceAround, 15, 65}, J{Justify::SpaceEvenly, 20, 60}}) {
    SCOPED_TRACE(static_cast<int>(j.justify));
    Node tree = box(row().w(px(100)), {box(sized(20, 10)), box(sized(20, 10))});
    tree.style.justify_content = j.justify;
    LayoutEngine engine;
    std::vector<LayoutId> ids;
    LayoutId root = build(engine, tree, ids);
    engine.compute_layout(root, {AvailableSpace::definite(100), AvailableSpace::definite(100)});
    EXPECT_FLOAT_EQ(engine.layout_bounds(ids[1]).origin.x, j.a);
    EXPECT_FLOAT_EQ(engine.layout_bounds(ids[2]).origin.x, j.b);
  }
}

TEST(Layout, ContentSizeIsWhatAScrollContainerScrollsOver) {
  // Block children keep their heights (flex items would shrink to fit).
  Node tree = box(B().w(px(100)).h(px(50)).overflow_y_scroll().p(px(5)), {box(sized(20, 40)), box(sized(30, 40))});
  LayoutEngine engine;
  std::vector<LayoutId> ids;
  LayoutId root = build(engine, tree, ids);
  engine.compute_layout(root, {AvailableSpace::definite(100), AvailableSpace::definite(50)});
  EXPECT_EQ(engine.layout_bounds(root).size, (Size<float>{100, 50}));
  // The height is that of the content, 5 + 40 + 40 + 5 = 90, and exceeds the box's 50. The width
  // is the full 100 of the box, although the wider child and the padding need only 40.
  EXPECT_EQ(engine.content_size(root), (Size<float>{100, 90}));
  EXPECT_EQ(engine.layout_bounds(ids[2]).origin, (Point<float>{5, 45}));
}

TEST(Layout, StorageIsReusedFromFrameToFrame) {
  LayoutEngine engine;
  Node tree = box(row().w(px(100)), {box(sized(10, 10)), box(sized(20, 10))});
  for (int frame = 0; frame < 3; ++frame) {
    // Ids belong to the frame they were requested in, so the tree is built again after clearing
    // and `ids` starts empty each time. The count below would grow past 3 if nodes of the frame
    // before were kept.
    engine.clear();
    std::vector<LayoutId> ids;
    LayoutId root = build(engine, tree, ids);
    engine.compute_layout(root, {AvailableSpace::definite(100), AvailableSpace::definite(100)});
    EXPECT_EQ(engine.node_count(), 3u);
    EXPECT_EQ(engine.layout_bounds(ids[2]).origin.x, 10);
  }
}

// Random trees of every kind of box the engine knows, with sizes in pixels, fractions and
// auto, limits, flex factors, margins, padding, gaps, wrapping, absolute and hidden boxes and
// wrapping words.
class RandomTree {
 public:
  // Every choice is drawn from this one generator in a fixed order, so a seed repeats its tree and
  // space on the same standard library. Adding or moving a draw changes what all later draws give.
  explicit RandomTree(uint32_t seed) : rng_(seed) {}

  // A node above depth 0 ends in a leaf one time in five; otherwise it gets 1 to 4 children one
  // level lower. Depth 4 thus gives at most five levels, and the root itself may be a leaf. Word
  // counts start at 1 and word widths at 5, as measure_words needs.
  Node tree(int depth) {
    if (depth == 0 || chance(0.2)) {
      if (chance(0.6)) return Node{leaf_style(), {}, Words{pick(1, 6), static_cast<float>(pick(5, 30)), 10}};
      return Node{leaf_style(), {}, std::nullopt};
    }
    Node n{container_style(), {}, std::nullopt};
    const int kids = pick(1, 4);
    for (int i = 0; i < kids; ++i) n.children.push_back(tree(depth - 1));
    return n;
  }

  // Each axis is drawn on its own: a quarter max-content, a quarter min-content, and otherwise a
  // definite size, which may be 0.
  Size<AvailableSpace> space() {
    auto one = [&] {
      const int k = pick(0, 3);
      if (k == 0) return AvailableSpace::max_content();
      if (k == 1) return AvailableSpace::min_content();
      return AvailableSpace::definite(static_cast<float>(pick(0, 300)));
    };
    return {one(), one()};
  }

 private:
  // Both ends are included.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  T one_of(std::initializer_list<T> options) {
    // Each entry is equally likely, so repeating a value gives it more weight: {0, 0, 1, 2} yields
    // 0 half of the time. An empty list is not allowed.
    return options.begin()[pick(0, static_cast<int>(options.size()) - 1)];
  }

  // With auto allowed, a quarter of the lengths are auto, half are pixels and a quarter
  // percentages. Without it the draw starts at 1, which leaves two thirds pixels and one third
  // percentages.
  Length length(bool allow_auto = true) {
    switch (pick(allow_auto ? 0 : 1, 3)) {
      case 0:
        return auto_length();
      case 1:
      case 2:
        return px(static_cast<float>(pick(0, 120)));
      default:
        return pct(static_cast<float>(one_of({10, 25, 50, 100})));
    }
  }
  // If the chance fails the result is a default-constructed Length, and that is assigned over
  // whatever the style held before.
  Length maybe(double p, bool allow_auto = true) { return chance(p) ? length(allow_auto) : Length{}; }
  // Whole pixels from 0 to 8. Auto margins and percentage padding do not come from here;
  // item_fields sets them afterwards on one side.
  Length small(double p) { return chance(p) ? px(static_cast<float>(pick(0, 8))) : px(0); }

  // Fills the fields that concern a node as a child, for leaves and containers alike. It may also
  // hide the node, which container_style has to respect.
  void item_fields(Style& s) {
    s.size = {maybe(0.4), maybe(0.4)};
    s.min_size = {maybe(0.2), maybe(0.2)};
    s.max_size = {maybe(0.15), maybe(0.15)};
    s.margin = {small(0.2), small(0.2), small(0.2), small(0.2)};
    if (chance(0.1)) s.margin.left = auto_length();
    if (chance(0.1)) s.margin.top = auto_length();
    s.padding = {small(0.3), small(0.3), small(0.3), small(0.3)};
    if (chance(0.05)) s.padding.left = pct(10);
    if (chance(0.2)) s.border_widths = {1, 1, 1, 1};
    s.flex_grow = static_cast<float>(one_of({0, 0, 1, 2}));
    s.flex_shrink = static_cast<float>(one_of({0, 1, 1, 3}));
    if (chance(0.25)) s.flex_basis = length();
    s.align_self = one_of({Align::Auto, Align::Auto, Align::Start, Align::End, Align::Center, Align::Baseline,
                           Align::Stretch});
    if (chance(0.2)) s.overflow = {Overflow::Hidden, Overflow::Hidden};
    if (chance(0.08)) {
      s.position = Position::Absolute;
      // Insets are drawn without auto, but each side is left at its default half of the time, so
      // boxes with no, one or opposite insets all occur.
      s.inset = {maybe(0.5, false), maybe(0.5, false), maybe(0.5, false), maybe(0.5, false)};
    }
    if (chance(0.04)) s.display = DisplayMode::None;
  }

  Style leaf_style() {
    Style s;
    item_fields(s);
    return s;
  }

  Style container_style() {
    Style s;
    item_fields(s);
    // A node already hidden by item_fields stays hidden; choosing a display here regardless would
    // mean that only leaves could be hidden.
    if (s.display != DisplayMode::None) s.display = chance(0.85) ? DisplayMode::Flex : DisplayMode::Block;
    s.flex_direction = one_of({FlexDirection::Row, FlexDirection::Column, FlexDirection::RowReverse,
                               FlexDirection::ColumnReverse});
    s.flex_wrap = one_of({FlexWrap::NoWrap, FlexWrap::NoWrap, FlexWrap::Wrap, FlexWrap::WrapReverse});
    s.align_items = one_of({Align::Stretch, Align::Start, Align::End, Align::Center, Align::Baseline});
    s.align_content = one_of({AlignContent::Stretch, AlignContent::Start, AlignContent::Center,
                              AlignContent::SpaceBetween});
    s.justify_content = one_of({Justify::Start, Justify::End, Justify::Center, Justify::SpaceBetween,
                                Justify::SpaceAround, Justify::SpaceEvenly});
    s.gap = {small(0.3), small(0.3)};
    return s;
  }

  std::mt19937 rng_;
};

// Lays out the same tree in the same space twice, each time in a fresh engine. Index 0 holds the
// results without the cache, which serve as the reference, and index 1 those with it. Both engines
// read the same tree object, so entry i is the same node in both.
TEST(Layout, TheMeasurementCacheGivesWhatMeasuringAnewGives) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomTree random(seed);
    Node tree = random.tree(4);
    const Size<AvailableSpace> space = random.space();
    std::vector<Bounds> bounds[2];
    std::vector<Size<float>> contents[2];
    for (int cached = 0; cached < 2; ++cached) {
      LayoutEngine engine;
      // Has to come before compute_layout; caching is on by default, so the reference run must
      // turn it off.
      engine.set_caching(cached == 1);
      std::vector<LayoutId> ids;
      LayoutId root = build(engine, tree, ids);
      engine.compute_layout(root, space);
      for (LayoutId id : ids) {
        bounds[cached].push_back(engine.layout_bounds(id));
        contents[cached].push_back(engine.content_size(id));
      }
    }
    for (size_t i = 0; i < bounds[0].size(); ++i) {
      // Compared without a tolerance: a reused measurement has to be the very result that
      // measuring again would give, so even a rounding difference counts as a failure.
      EXPECT_EQ(bounds[1][i], bounds[0][i]) << "node " << i;
      EXPECT_EQ(contents[1][i], contents[0][i]) << "node " << i;
    }
  }
}

}  // namespace
}  // namespace frame
