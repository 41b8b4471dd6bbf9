/*
 * Opens small views in headless windows and checks what a frame leaves behind: the primitives in
 * the scene, the bounds of elements with an id, and the callbacks and state tied to frames.
 * Opening a view already draws its first frame, so many tests read the scene straight away; a test
 * that needs another frame calls draw() or changes something and lets the app run until it is
 * parked. View builders run again for a later frame, which is why tests steer them through
 * variables captured by reference. The exact pixel values rest on the headless text's fixed
 * advance of half the text size.
 */
#include "frame/window.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;
using headless::TestWindow;

const Hsla kWindowRed = rgb(0xff0000);
const Hsla kWindowBlue = rgb(0x0000ff);
const Hsla kGreen = rgb(0x00ff00);

// The border is a quad of its own, painted after the children, so a child that fills the box
// cannot cover it. The inset ring comes last for the same reason.
TEST(Paint, ABoxPaintsShadowsBackgroundChildrenBorderAndRingsInThatOrder) {
  TestApp t;
  TestWindow w = t.open_view({200, 100}, [](Window&, App&) {
    return div().size_full().child(div()
                                       .ml(px(10))
                                       .mt(px(10))
                                       .w(px(50))
                                       .h(px(20))
                                       .bg(kWindowRed)
                                       .border(1)
                                       .border_color(kWindowBlue)
                                       .rounded(4)
                                       .shadow({kWindowBlue.alpha_scaled(0.5f), {0, 2}, 6, 1, false})
                                       .shadow({kGreen, {}, 0, 2, true})
                                       .child(div().size_full().bg(kGreen)));
  });
  const Scene& s = w.scene();
  std::vector<PrimitiveKind> kinds;
  // Each kind of primitive has its own list, so an index into shadows() or quads() says nothing
  // about what lies over what between kinds. Only order() shows that.
  for (auto ref : s.order()) kinds.push_back(ref.kind);
  EXPECT_EQ(kinds, (std::vector<PrimitiveKind>{PrimitiveKind::Shadow, PrimitiveKind::Quad, PrimitiveKind::Quad,
                                               PrimitiveKind::Quad, PrimitiveKind::Shadow}));
  const Shadow& outer = s.shadows()[0];
  EXPECT_EQ(outer.bounds, (Bounds{{9, 11}, {52, 22}}));  // offset (0, 2), spread 1
  EXPECT_EQ(outer.blur, 6);
  // The shadow's corners grow with its spread: radius 4 plus spread 1 gives 5.
  EXPECT_EQ(outer.corner_radii.top_left, 5);
  const Quad& bg = s.quads()[0];
  EXPECT_EQ(bg.bounds, (Bounds{{10, 10}, {50, 20}}));
  EXPECT_EQ(bg.background, Fill(kWindowRed));
  // The background quad carries no border although the box has one of 1 px; the width turns up on
  // the third quad instead.
  EXPECT_EQ(bg.border_widths.top, 0);
  const Quad& inner = s.quads()[1];
  EXPECT_EQ(inner.background, Fill(kGreen));
  // A full-size child fills what the border leaves: 50 - 2 by 20 - 2, starting 1 px in from (10,
  // 10).
  EXPECT_EQ(inner.bounds, (Bounds{{11, 11}, {48, 18}}));  // inside the border
  const Quad& border = s.quads()[2];
  EXPECT_TRUE(border.background.is_none());
  EXPECT_EQ(border.border_widths, Edges<float>::all(1));
  EXPECT_EQ(border.border_colors.left, kWindowBlue);
  const Shadow& ring = s.shadows()[1];
  EXPECT_TRUE(ring.inset);
  // An inset shadow keeps the box's own bounds and hands its spread on as a number, whereas the
  // outer one above has the spread already worked into its bounds.
  EXPECT_EQ(ring.spread, 2);
  EXPECT_EQ(ring.bounds, bg.bounds);
}

TEST(Paint, OpacityRadiiClipsAndGradients) {
  TestApp t;
  TestWindow w = t.open_view({200, 100}, [](Window&, App&) {
    return div().size_full().child(
        div()
            .w(px(40))
            .h(px(20))
            .opacity(0.5f)
            .rounded_full()
            .overflow_hidden()
            .bg(Fill::linear_gradient(180, {kWindowRed, 0}, {kWindowBlue, 1}))
            .child(div().w(px(100)).h(px(10)).bg(kGreen.with_alpha(0.8f)).border_dashed().border_b(2)));
  });
  const Scene& s = w.scene();
  // One quad for the outer box's gradient, one for the child's background and one for the child's
  // border.
  ASSERT_EQ(s.quads().size(), 3u);
  const Quad& outer = s.quads()[0];
  EXPECT_EQ(outer.corner_radii.top_left, 10);  // full: half the shorter side
  EXPECT_EQ(outer.background.kind, Fill::Kind::LinearGradient);
  // Opacity is multiplied into the colours themselves, gradient stops included: 1 × 0.5.
  EXPECT_FLOAT_EQ(outer.background.from.color.a, 0.5f);
  const Quad& child = s.quads()[1];
  // The parent's opacity reaches the child and multiplies with its own alpha: 0.8 × 0.5 = 0.4.
  EXPECT_FLOAT_EQ(child.background.color.a, 0.4f);
  // The child is 100 px wide in a parent of 40; the overflow is held back by the clip, which is
  // the parent's box.
  EXPECT_EQ(child.clip, (Bounds{{0, 0}, {40, 20}}));
  EXPECT_EQ(s.quads()[2].border_style, BorderStyle::Dashed);
  EXPECT_EQ(s.quads()[2].border_widths.bottom, 2);
}

TEST(Paint, TextIsLaidOutWithFixedAdvancesWrappedAndCut) {
  TestApp t;
  TestWindow w = t.open_view({400, 300}, [](Window&, App&) {
    return v_flex()
        .text_size(px(10))
        .line_height(px(12))
        .text_color(kWindowRed)
        .child(div().id("plain").child("abc"))
        .child(div().id("wrapped").w(px(30)).child("aaa bbb ccc"))
        .child(div().id("hair").w(px(9.99f)).child("ab"))
        .child(div().id("short").w(px(9)).child("ab"))
        .child(div().id("end").w(px(30)).truncate().child("abcdefghij"))
        .child(div().id("start").w(px(30)).whitespace_nowrap().text_ellipsis_start().overflow_hidden().child(
            "abcdefghij"))
        .child(div().id("middle").w(px(30)).whitespace_nowrap().text_ellipsis_middle().overflow_hidden().child(
            "abcdefghij"));
  });
  // Gives the characters painted inside an element, in scene order. It picks glyphs by baseline
  // height alone, which works because the column gives each element rows of its own. The headless
  // glyph number is the character's code point, hence the plain cast. The id must belong to an
  // element that was drawn, as the bounds are dereferenced unchecked.
  auto glyphs_in = [&](const ElementId& id) {
    Bounds b = *w.bounds_of(id);
    std::u32string out;
    for (const GlyphSprite& g : w.scene().glyphs()) {
      if (g.origin.y > b.top() && g.origin.y < b.bottom()) out.push_back(static_cast<char32_t>(g.glyph));
    }
    return out;
  };
  EXPECT_EQ(w.bounds_of("plain")->size, (Size<float>{400, 12}));
  EXPECT_EQ(glyphs_in("plain"), U"abc");
  // "plain" is the first child and is painted first, so glyph 2 of the whole scene is its "c", two
  // advances of 5 px in.
  const GlyphSprite& c = w.scene().glyphs()[2];
  EXPECT_EQ(c.origin.x, 10);  // 5 px per character
  EXPECT_NEAR(c.origin.y, 1 + 8, 1e-4);  // centred in the 12 px line: baseline at 1 + ascent 8
  EXPECT_EQ(c.color, kWindowRed);
  // 30 px hold six characters, and "aaa bbb" needs seven, so each word gets a line: 3 × 12 = 36.
  EXPECT_EQ(w.bounds_of("wrapped")->size.height, 36);  // "aaa " "bbb " "ccc" on three lines
  // A box a layout's float error short of its text keeps it on one line ("+1" drawn as "+" over
  // "1"); a real shortfall breaks it.
  EXPECT_EQ(w.bounds_of("hair")->size.height, 12);
  // "ab" needs 10 px. With a whole pixel missing, each character takes a line of its own: 2 × 12 =
  // 24.
  EXPECT_EQ(w.bounds_of("short")->size.height, 24);
  // Six advances of 5 px fit into 30 px. The ellipsis uses one, which leaves five characters.
  EXPECT_EQ(glyphs_in("end"), U"abcde\u2026");
  EXPECT_EQ(glyphs_in("start"), U"\u2026fghij");
  // The five characters left are split two before and three after the ellipsis, so the odd one
  // goes to the end of the text.
  EXPECT_EQ(glyphs_in("middle"), U"ab\u2026hij");
}

// A long text in a small scrolled box: only what the box lets through goes into the scene,
// whether the text has many lines or one line wrapped into many rows.
TEST(Paint, ATextInAClippedBoxPaintsOnlyTheLinesInSight) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "line " + std::to_string(i) + "\n";
  std::string long_line;
  // In a box 100 px wide a row holds 20 characters, that is four times "word ", so this single
  // line wraps into about 1250 rows.
  for (int i = 0; i < 5000; ++i) long_line += "word ";
  for (const std::string* text : {&many, &long_line}) {
    TestApp t;
    // Lives outside the view builder, so every frame tracks the same handle.
    ScrollHandle scroll;
    TestWindow w = t.open_view({400, 300}, [&](Window&, App&) {
      return div().size_full().child(div()
                                         .id("box")
                                         .mt(px(50))
                                         .w(px(100))
                                         .h(px(60))
                                         .overflow_y_scroll()
                                         .track_scroll(scroll)
                                         .text_size(px(10))
                                         .line_height(px(12))
                                         .child(SharedString(*text)));
    });
    auto rows_painted = [&] {
      // Glyphs of one row share a baseline, so the number of distinct heights is the number of
      // rows painted.
      std::set<float> rows;
      for (const GlyphSprite& g : w.scene().glyphs()) rows.insert(g.origin.y);
      return rows;
    };
    // Five rows show; a row more on each side may be painted for glyphs that reach across.
    EXPECT_LE(rows_painted().size(), 8u);
    // 60 px of box at 12 px a line make five rows. The lower bound keeps the test from passing on
    // a scene that paints too little.
    EXPECT_GE(rows_painted().size(), 5u);
    // 1200 px are 100 rows, well inside both texts, so neither end of the text limits what can be
    // painted after the scroll.
    w.scroll(w.bounds_of("box")->center(), ScrollDelta::pixels(0, -1200));
    const std::set<float> rows = rows_painted();
    // Needed before the set's first and last elements are dereferenced below.
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), 8u);
    // The box spans y 50 to 110 in the window. The lowest row painted may not lie above it, nor
    // the topmost more than a line below it, so the few rows counted are those near the box and
    // not some other part of the text.
    EXPECT_GE(*rows.rbegin(), 50.0f);
    EXPECT_LE(*rows.begin(), 110.0f + 12);
  }
}

// One frame of twenty thousand boxes (each with a hitbox and a cursor) and texts, then the usual
// few: within a round of trims, the frames' scenes, lists and arenas keep no more than about
// what the usual ones need.
TEST(Paint, AFarLargerFrameDoesNotKeepItsStorage) {
  TestApp t;
  // Captured by reference: flipping it changes what the builder makes in the next draw, without
  // opening another window.
  bool large = false;
  TestWindow w = t.open_view({400, 300}, [&](Window&, App&) {
    auto root = div().size_full().flex().flex_wrap().text_size(px(10));
    for (int i = 0; i < (large ? 20000 : 10); ++i)
      root = std::move(root).child(div().w(px(2)).h(px(2)).bg(kGreen).cursor_pointer().child("ab"));
    return root;
  });
  auto storage = [&] { return w.window().frame_storage_bytes(); };
  // Measured before any large frame, as the yardstick for the check at the end.
  const size_t usual = storage();
  large = true;
  w.draw();
  w.draw();
  // Shows that the large frames did make the storage grow; without this the upper bound below
  // could hold without anything having been given back.
  EXPECT_GT(storage(), 1000u * 1000u);
  large = false;
  // Twice the trim interval, so that a whole interval of small frames passes wherever the count
  // stood when the boxes went.
  for (uint32_t i = 0; i < 2 * kTrimEvery; ++i) w.draw();
  // The bound is loose on purpose: storage may settle somewhat above the first measure, but not
  // near what twenty thousand boxes took.
  EXPECT_LE(storage(), 2 * usual + 2 * kAlwaysKeptBytes);
  // One background for each of the ten boxes; their texts add no quads.
  EXPECT_EQ(w.scene().quads().size(), 10u);
}

TEST(Paint, StyledRunsGiveColoursAndDecorations) {
  TestApp t;
  TestWindow w = t.open_view({200, 100}, [](Window&, App&) {
    ArenaVec<TextRun> runs;
    // Run lengths follow each other through the text: the first run covers "ab", the second "cd".
    // This one has an underline and no background, the next a background and a strikethrough.
    runs.push_back(TextRun{2, Font("Geist"), kWindowRed, std::nullopt, Decoration{}, std::nullopt});
    runs.push_back(TextRun{2, Font("Geist"), kWindowBlue, kGreen, std::nullopt, Decoration{2, std::nullopt, false}});
    return div().text_size(px(10)).child(styled_text("abcd", std::move(runs)));
  });
  const Scene& s = w.scene();
  ASSERT_EQ(s.glyphs().size(), 4u);
  EXPECT_EQ(s.glyphs()[1].color, kWindowRed);
  EXPECT_EQ(s.glyphs()[2].color, kWindowBlue);
  // Underlines and strikethroughs share one list and are told apart by the flag.
  ASSERT_EQ(s.underlines().size(), 2u);
  EXPECT_FALSE(s.underlines()[0].strikethrough);
  // A decoration is as wide as its run: two characters at 5 px.
  EXPECT_EQ(s.underlines()[0].width, 10);
  EXPECT_TRUE(s.underlines()[1].strikethrough);
  EXPECT_EQ(s.underlines()[1].thickness, 2);
  ASSERT_EQ(s.quads().size(), 1u);
  // The only quad is the second run's background, which starts after the two characters of the
  // first run.
  EXPECT_EQ(s.quads()[0].bounds.origin.x, 10);
}

TEST(Paint, StyledRunsKeepTheirColoursWhenTheSameTextIsShapedAgain) {
  TestApp t;
  // A fresh string every frame, as views build their texts: the shaping of the last frame is
  // found again for equal content, which must not pass for a cut text.
  TestWindow w = t.open_view({200, 100}, [](Window&, App&) {
    // The runs are moved into the element, so each frame has to build them anew, just like the
    // string.
    ArenaVec<TextRun> runs;
    runs.push_back(TextRun{2, Font("Geist"), kWindowRed, std::nullopt, std::nullopt, std::nullopt});
    runs.push_back(TextRun{2, Font("Geist"), kWindowBlue, std::nullopt, std::nullopt, std::nullopt});
    return div().text_size(px(10)).child(styled_text(SharedString(std::string("ab") + "cd"), std::move(runs)));
  });
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    if (frame > 0) w.window().refresh();
    w.draw();
    const Scene& s = w.scene();
    ASSERT_EQ(s.glyphs().size(), 4u);
    // The first and the last glyph stand for the two runs; a run lost on the repeated shaping
    // would show in one of them.
    EXPECT_EQ(s.glyphs()[0].color, kWindowRed);
    EXPECT_EQ(s.glyphs()[3].color, kWindowBlue);
  }
}

// A highlighted text is one text: its glyphs stand where a plain text's do, the highlight's
// bytes take its colour and the others the text style in effect, also when only the start
// that shows was shaped and when the style changes from frame to frame.
TEST(Paint, AHighlightColoursItsBytesAndTheRestFollowsTheTextStyle) {
  // Two plain characters and then sixty times " word": 302 bytes, about 1510 px at 5 px each, far
  // wider than the 60 px that the second case declares visible.
  std::string words = "ab";
  for (int i = 0; i < 60; ++i) words += " word";
  struct Case {
    const char* name;
    std::string text;
    std::optional<float> visible;
  };
  const Case cases[] = {{"shaped whole", "ab  cd", std::nullopt}, {"only its start shaped", words, 60.0f}};
  const Hsla green = rgb(0x00ff00);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    // The text style's colour, read by the builder through a reference. It changes between the two
    // frames while text and highlight stay equal, so a colour kept from the earlier frame would be
    // noticed.
    Hsla rest = kWindowBlue;
    TestWindow w = t.open_view({400, 100}, [&](Window&, App&) {
      // The highlight runs from byte 2 to the end, which leaves only "ab" to the text style.
      Text highlighted = text(SharedString(std::string(c.text))).highlight(2, c.text.size(), kWindowRed);
      if (c.visible) highlighted = std::move(highlighted).visible_width(*c.visible);
      return div()
          .w(px(400))
          .overflow_hidden()
          .whitespace_nowrap()
          .text_size(px(10))
          .text_color(rest)
          .child(div().h(px(20)).child(std::move(highlighted)))
          .child(div().h(px(20)).child(text(SharedString(std::string(c.text)))));
    });
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      if (frame > 0) {
        rest = green;
        w.window().refresh();
      }
      w.draw();
      std::vector<GlyphSprite> top, plain;
      // Each text sits in a row 20 px high, the highlighted one first, so the baseline's height
      // tells the two apart.
      for (const GlyphSprite& g : w.scene().glyphs()) (g.origin.y < 20 ? top : plain).push_back(g);
      ASSERT_GT(top.size(), 2u);
      // The loop below indexes both lists by the position in the first one, so the plain list must
      // not be the shorter.
      ASSERT_LE(top.size(), plain.size());
      if (c.visible) {
        EXPECT_LT(top.size(), c.text.size() - 1) << "no more than the start that shows";
      }
      for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i].glyph, plain[i].glyph) << i;
        EXPECT_EQ(top[i].origin.x, plain[i].origin.x) << i;
        // The text is ASCII and starts with "ab", so glyphs 0 and 1 are exactly the two bytes
        // before the highlight.
        EXPECT_EQ(top[i].color, i < 2 ? rest : kWindowRed) << i;
      }
    }
  }
}

// Knows a single path and answers nullopt for any other, which lets the test ask for an icon that
// does not exist.
class Icons final : public AssetSource {
 public:
  std::optional<AssetBytes> load(std::string_view path) const override {
    // Static, so the pointer handed out below stays valid after load returns.
    static const uint8_t svg[] = "<svg/>";
    if (path != "icons/check.svg") return std::nullopt;
    return AssetBytes{{svg, sizeof svg}, nullptr};
  }
  std::vector<SharedString> list(std::string_view) const override { return {"icons/check.svg"}; }
};

TEST(Paint, SvgsComeFromTheAssetSourceTintedAndTurned) {
  TestApp t(App::Options{1, std::make_shared<Icons>()});
  TestWindow w = t.open_view({200, 100}, [](Window&, App&) {
    return h_flex()
        .text_color(kWindowBlue)
        .child(svg().path("icons/check.svg").size(px(16)).rotate(1.5f))
        .child(svg().path("icons/missing.svg").size(px(16)))
        .child(svg().path("icons/check.svg").size(px(13)).text_color(kWindowRed));
  });
  const auto icons = w.scene().icons();
  // Three icons are asked for, but the one without an asset adds nothing to the scene.
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].path, "icons/check.svg");
  // An icon without a colour of its own takes the inherited text colour; the last one overrides
  // it.
  EXPECT_EQ(icons[0].color, kWindowBlue);
  EXPECT_EQ(icons[0].rotation, 1.5f);
  EXPECT_EQ(icons[0].bounds.size, (Size<float>{16, 16}));
  EXPECT_EQ(icons[1].color, kWindowRed);
  EXPECT_EQ(icons[1].bounds.origin.x, 32);  // the missing icon still takes its place
}

TEST(Paint, CanvasPaintsRectanglesAndPaths) {
  TestApp t;
  TestWindow w = t.open_view({200, 100}, [](Window&, App&) {
    // The canvas hands its laid-out bounds, here 50 by 32 px at the origin, to the callback, which
    // paints through the window directly.
    return div().size_full().child(canvas([](const Bounds& b, Window& w, App&) {
                                      w.paint_rect({b.origin, {2, b.size.height}}, kWindowRed);
                                      PathBuilder p = PathBuilder::stroke(2);
                                      p.move_to(b.origin);
                                      p.cubic_bezier_to({b.origin.x + 28, b.bottom()}, {b.origin.x, 16},
                                                        {b.origin.x + 28, 16});
                                      // build() consumes the builder and may fail, so the path is
                                      // painted only if there is one.
                                      if (auto path = std::move(p).build()) w.paint_path(*path, kWindowBlue);
                                      auto image = std::make_shared<RenderImage>(RenderImage{1, 1, {1, 2, 3, 255}});
                                      w.paint_image({{4, 4}, {8, 8}}, Corners<float>::all(2), image);
                                    }).w(px(50)).h(px(32)));
  });
  const Scene& s = w.scene();
  ASSERT_EQ(s.quads().size(), 1u);
  EXPECT_EQ(s.quads()[0].bounds, (Bounds{{0, 0}, {2, 32}}));
  ASSERT_EQ(s.paths().size(), 1u);
  const PathPrimitive& path = s.paths()[0];
  EXPECT_EQ(path.stroke_width, 2);
  EXPECT_EQ(path.color, kWindowBlue);
  // The curve spans x 0 to 28 and y 0 to 32. Half the 2 px stroke is added on each side, giving -1
  // to 29 and -1 to 33.
  EXPECT_EQ(path.bounds, (Bounds{{-1, -1}, {30, 34}}));
  // The move and the curve; the stroke stays a width on the path and adds no commands.
  ASSERT_EQ(s.path_commands(path).size(), 2u);
  EXPECT_EQ(s.path_commands(path)[1].kind, PathCommand::Kind::CubicTo);
  ASSERT_EQ(s.images().size(), 1u);
  EXPECT_EQ(s.images()[0].image->rgba[2], 3);
  // The image was painted last and so is last in the order, above the rectangle and the path.
  EXPECT_EQ(s.order().back().kind, PrimitiveKind::Image);
}

TEST(Paint, PathsThatCannotBeBuiltAreRefused) {
  PathBuilder empty = PathBuilder::fill();
  EXPECT_EQ(std::move(empty).build().error().message(), "the path could not be built: it is empty");
  PathBuilder no_move = PathBuilder::fill();
  // A line needs a point to start from, and no move_to has set one.
  no_move.line_to({1, 1});
  EXPECT_FALSE(std::move(no_move).build().has_value());
  PathBuilder nan = PathBuilder::stroke(1);
  nan.move_to({0, 0});
  // One coordinate that is not a number is enough to refuse the whole path, even after a valid
  // start.
  nan.line_to({std::nanf(""), 1});
  EXPECT_FALSE(std::move(nan).build().has_value());
}

// Counts its living instances through a pointer to the test's counter. Moving hands the count
// over, so a value that is created, moved into an entity and destroyed there counts once.
struct Rest {
  int* alive;
  explicit Rest(int* a) : alive(a) { ++*alive; }
  // Clears the source's pointer; otherwise the moved-from temporary would take the count down as
  // well when it is destroyed.
  Rest(Rest&& o) noexcept : alive(std::exchange(o.alive, nullptr)) {}
  ~Rest() {
    if (alive) --*alive;
  }
};

TEST(Window, KeyedStateLivesWhileItsElementIsDrawn) {
  TestApp t;
  int alive = 0;
  bool show = true;
  // Holds ids and not entity handles, so the test itself does not keep the state alive.
  std::vector<EntityId> seen;
  TestWindow w = t.open_view({100, 100}, [&](Window& win, App& app) {
    Div root = div().size_full();
    if (show) {
      // The factory runs when the key has no state yet; later frames get the same entity back, as
      // the equal ids below show.
      Entity<Rest> rest = win.use_keyed_state<Rest>("splitter", app, [&](Window&, App&) { return Rest(&alive); });
      seen.push_back(rest.entity_id());
      root.child(div().id("splitter"));
    }
    return root;
  });
  w.draw();
  w.draw();
  EXPECT_EQ(alive, 1);
  // The view was built once on opening and once for each draw().
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], seen[2]);
  show = false;
  // A single frame that neither asks for the key nor draws the element is enough to drop the
  // state.
  w.draw();
  EXPECT_EQ(alive, 0);
}

// A minimal view with state: changing the text shows only after a redraw, which makes the effect
// of notify() visible.
struct Label {
  SharedString text;
  AnyElement render(Window&, Context<Label>&) { return into_element(div().child(text)); }
};

TEST(Window, ANotificationRedrawsTheWindowsThatDrewTheEntity) {
  TestApp t;
  Entity<Label> shown = t.app().new_entity<Label>([](Context<Label>&) { return Label{"a"}; });
  Entity<Label> hidden = t.app().new_entity<Label>([](Context<Label>&) { return Label{"b"}; });
  TestWindow w = t.open_view({100, 100}, [&](Window&, App&) { return div().child(AnyView::from(shown)); });
  // The baseline: the checks below count frames presented after this point.
  size_t frames = w.platform_window().frames_presented();
  hidden.update(t.app(), [](Label& l, Context<Label>& cx) {
    l.text = "c";
    cx.notify();
  });
  // Lets the pending work run, so that a redraw caused by the notification would have happened
  // before the count is read.
  t.run_until_parked();
  EXPECT_EQ(w.platform_window().frames_presented(), frames);
  shown.update(t.app(), [](Label& l, Context<Label>& cx) {
    l.text = "de";
    cx.notify();
  });
  t.run_until_parked();
  EXPECT_EQ(w.platform_window().frames_presented(), frames + 1);
  // "de" gives two glyphs where "a" gave one, so the extra frame shows the new text.
  EXPECT_EQ(w.scene().glyphs().size(), 2u);
}

TEST(Window, NextFrameCallbacksAndLayoutCallbacksRunOnce) {
  TestApp t;
  std::vector<Bounds> laid_out;
  int next_frame = 0;
  TestWindow w = t.open_view({100, 100}, [&](Window&, App&) {
    return div().p(px(5)).child(div().h(px(7)).on_layout([&](const Bounds& b, Window&, App&) { laid_out.push_back(b); }));
  });
  ASSERT_EQ(laid_out.size(), 1u);
  // The padding of 5 px on each side leaves 90 of 100 px in width, while the height stays the 7 px
  // asked for.
  EXPECT_EQ(laid_out[0], (Bounds{{5, 5}, {90, 7}}));
  t.app().update_window(w.handle().id(), [&](Window& win, App&) {
    // Asking for the callback brings about a frame by itself: laid_out grows from one to two
    // without a call to draw().
    win.on_next_frame([&](Window&, App&) { ++next_frame; });
  });
  t.run_until_parked();
  EXPECT_EQ(next_frame, 1);
  EXPECT_EQ(laid_out.size(), 2u);
  w.draw();
  // The callback was used up by its frame; a further draw does not run it again.
  EXPECT_EQ(next_frame, 1);
}

TEST(Window, RenderOnceComponentsBuildWhenTheFrameIsLaidOut) {
  struct Badge {
    SharedString text;
    int* renders;
    // Callable on an rvalue only, so rendering uses the component up; the counter shows that the
    // first frame builds it once.
    AnyElement render(Window&, App&) && {
      ++*renders;
      return into_element(div().id("badge").px(px(4)).child(text));
    }
  };
  TestApp t;
  int renders = 0;
  TestWindow w = t.open_view({100, 100}, [&](Window&, App&) { return h_flex().child(Badge{"12", &renders}); });
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(w.bounds_of("badge")->size.width, 8 + 2 * 8);  // text 16 px at 8 px per character
}

}  // namespace
}  // namespace frame
