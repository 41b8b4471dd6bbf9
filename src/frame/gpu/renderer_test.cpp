/*
 * Renders small scenes in a headless GL context, reads the pixels back as screenshots and checks
 * them against computed positions and colours. One offscreen renderer serves the whole suite, so
 * its glyph, icon and path caches and its on/off switches carry over from test to test. The checks
 * take three forms: single pixels or extents against expected values, two ways of drawing one
 * scene compared pixel by pixel, and the frame counters that show which path the renderer took.
 * Tests about a renderer's first frame or its warm-up create a fresh renderer instead. The
 * counters describe the latest frame only, so they are read right after the render they belong to.
 */
#include "frame/gpu/renderer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string_view>
#include <thread>

#include "frame/gpu/offscreen.h"
#include "frame/path.h"
#include "frame/fonts/bundled_fonts.h"
#include "testing/temp_dir.h"

namespace frame::gpu {
namespace {

// Spans -10000 to 10000 on both axes, far past the test frames, so a primitive with this clip is
// never cut by it.
constexpr Bounds kEverywhere{{-10000, -10000}, {20000, 20000}};

// Serves assets from memory. The renderer is given a pointer to it once, and tests add entries to
// `files` later, before the render that needs them.
class Assets final : public AssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::optional<AssetBytes> load(std::string_view path) const override {
    // The transparent comparator of the map lets a string_view be looked up without building a
    // string from it.
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    // The bytes point into the map's own string, so the entry must not be changed or erased while
    // they are in use.
    return AssetBytes{{reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()}, nullptr};
  }
  std::vector<SharedString> list(std::string_view) const override { return {}; }
};

// What was drawn: the box around every pixel that is not fully transparent.
struct Extent {
  // The box starts inside out, so the first pixel found sets all four sides through min and max.
  // If none is found, left stays above right, and that is what empty() tests.
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // inclusive
  bool empty() const { return left > right; }
};

// Raising `min_alpha` leaves out faint antialiased edges: with 128, pixels less than about half
// covered do not widen the box.
Extent drawn_extent(const Screenshot& shot, uint8_t min_alpha = 1) {
  Extent e;
  for (int32_t y = 0; y < static_cast<int32_t>(shot.height()); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(shot.width()); ++x) {
      if (shot.pixel(x, y).a < min_alpha) continue;
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
    }
  }
  return e;
}

// Whether the pixel is `expected` within `tolerance` on every channel.
::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 3) {
  // The limit is inclusive: a tolerance of 3 accepts a difference of 3, and 0 asks for equal
  // bytes.
  auto off = [&](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) || off(actual.a, expected.a)) {
    return ::testing::AssertionFailure() << "pixel is (" << int(actual.r) << ", " << int(actual.g) << ", "
                                         << int(actual.b) << ", " << int(actual.a) << "), expected (" << int(expected.r)
                                         << ", " << int(expected.g) << ", " << int(expected.b) << ", "
                                         << int(expected.a) << ")";
  }
  return ::testing::AssertionSuccess();
}

constexpr Rgba8 kClear{0, 0, 0, 0};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

// Borders and corner radii keep their defaults; a test that wants them sets them on the returned
// copy.
Quad quad(Bounds bounds, Fill fill) {
  Quad q;
  q.bounds = bounds;
  q.clip = kEverywhere;
  q.background = fill;
  return q;
}

// The fonts, the assets and the renderer are created once for the suite and shared by its tests. A
// raster made by one test is still cached in the next, so a test that counts rasters has to use
// content or sizes that no earlier one drew.
class Rendering : public ::testing::Test {
 protected:
  // A failed assertion only returns from here, leaving `offscreen_` null; SetUp() then fails each
  // test before it can use the renderer.
  static void SetUpTestSuite() {
    auto text = fonts::TextSystem::create();
    ASSERT_TRUE(text.has_value()) << text.error().message();
    std::vector<std::span<const uint8_t>> files;
    for (const fonts::BundledFont& f : fonts::bundled_fonts()) files.push_back(f.bytes);
    ASSERT_TRUE((*text)->add_fonts(files).has_value());
    text_ = text->release();
    assets_ = new Assets();
    auto offscreen = OffscreenRenderer::create(text_, assets_);
    ASSERT_TRUE(offscreen.has_value()) << "headless rendering could not start: "
                                       << offscreen.error().message();
    offscreen_ = offscreen->release();
  }
  // Deleted in the reverse order of creation: the renderer holds plain pointers to the assets and
  // the text system, so it has to go first.
  static void TearDownTestSuite() {
    delete offscreen_;
    delete assets_;
    delete text_;
  }
  void SetUp() override { ASSERT_NE(offscreen_, nullptr) << "no headless renderer"; }

  // `size` is in logical pixels and the screenshot in device pixels, so {100, 50} at scale 2 gives
  // an image of 200 by 100.
  Screenshot render(const Scene& scene, Size<float> size = {100, 100}, float scale = 1) {
    Screenshot shot = offscreen_->render(scene, size, scale);
    // To look at what a test drew: ZORV_TEST_SCREENSHOTS=<folder>.
    if (const char* dir = std::getenv("ZORV_TEST_SCREENSHOTS")) {
      (void)shot.save_png(std::string(dir) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          ".png");
    }
    return shot;
  }
  // A reference to the shared renderer's own counters, not a copy: the next render() changes what
  // it shows.
  const FrameStats& stats() { return offscreen_->renderer().last_frame(); }

  // Pushes the glyphs of `text` in Geist at `size` with the baseline at `origin`.
  void push_text(Scene& scene, std::string_view text, Point<float> origin, float size, Hsla color,
                 Bounds clip = kEverywhere) {
    // One run covers all bytes of the text, so the whole line is shaped in a single requested
    // font. Each glyph below still takes the font of its shaped run, which may be another one, as
    // for an emoji.
    FontRun run{text.size(), text_->font_id(Font{"Geist"})};
    LineLayout line = text_->layout_line(text, size, std::span<const FontRun>(&run, 1));
    for (const ShapedRun& r : line.runs) {
      for (const ShapedGlyph& g : r.glyphs) {
        scene.push(GlyphSprite{{origin.x + g.x, origin.y}, r.font, g.id, size, color, clip});
      }
    }
  }

  static fonts::TextSystem* text_;
  static Assets* assets_;
  static OffscreenRenderer* offscreen_;
};

fonts::TextSystem* Rendering::text_ = nullptr;
Assets* Rendering::assets_ = nullptr;
OffscreenRenderer* Rendering::offscreen_ = nullptr;

// Compares every pixel exactly, so a readying draw that left even a faint trace outside the red
// box would fail. The count of one draw call also requires that those empty draws stay out of the
// statistics.
TEST_F(Rendering, AFreshRenderersFirstFrameDrawsOnlyItsScene) {
  // The first frame also readies the pipelines its scene does not use, covering no pixel.
  auto fresh = OffscreenRenderer::create(text_, assets_);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  Scene scene;
  scene.push(quad({{10, 10}, {20, 10}}, rgb(0xff0000)));
  Screenshot shot = (*fresh)->render(scene, {40, 30}, 1);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      // Edges are half open: a box at 10 with width 20 fills columns 10 to 29, and column 30 is
      // already clear.
      const bool inside = x >= 10 && x < 30 && y >= 10 && y < 20;
      ASSERT_TRUE(near(shot.pixel(x, y), inside ? kRed : kClear, 0)) << x << ", " << y;
    }
  }
  EXPECT_EQ((*fresh)->renderer().last_frame().draw_calls, 1u);
}

// Readies the pipelines handed over at once, each on a thread of its own with a headless
// context current, whatever the first pipeline took.
class ThreadsAside final : public WarmAside {
 public:
  // A measured time is at least zero, so a threshold of zero is met however fast the first
  // pipeline was.
  ThreadsAside() { when_slower_than = std::chrono::milliseconds(0); }
  // Destroying a std::thread that was not joined ends the program, and the threads also write to
  // `ran` through `this`, so they must finish before the object goes.
  ~ThreadsAside() override { join(); }
  std::shared_future<void> start(std::function<void()> body) override {
    std::promise<void> finished;
    // The future has to be taken before the promise is moved into the thread's lambda.
    std::shared_future<void> done = finished.get_future().share();
    // The lambda is mutable because set_value() changes the promise it owns.
    threads_.emplace_back([this, body = std::move(body), finished = std::move(finished)]() mutable {
      // Without a context the body is skipped, but the promise is still fulfilled below, so a
      // waiter is not left hanging; `ran` then falls short and shows it. The context is gone
      // before the future becomes ready, since it lives only in this block.
      if (auto context = EglContext::create_headless()) {
        body();
        ++ran;
      }
      finished.set_value();
    });
    return done;
  }
  // Clearing the list lets this be called again: the test joins first to read the count, and the
  // destructor then finds nothing left to join.
  void join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  // Counts the bodies that really ran with a context. Several threads may add to it at once, hence
  // the atomic.
  std::atomic<int> ran{0};

 private:
  std::vector<std::thread> threads_;
};

// The shared renderer draws the reference picture. Then a fresh renderer per case, created with
// its rare programs deferred, draws the same scene after a different amount of warming up, and the
// two must agree on every pixel.
TEST_F(Rendering, WarmingUpAheadOrLeavingProgramsForLaterDrawsTheSamePixels) {
  // One of every kind: a flat rectangle, a plain rounded quad, a bordered one, text, an
  // icon, a shadow, an underline and an image.
  assets_->files["icons/warm.svg"] =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
      R"(<rect x="4" y="4" width="16" height="16" fill="#000"/></svg>)";
  Scene scene;
  scene.push(quad({{0, 0}, {100, 20}}, rgb(0x202020)));
  Quad rounded = quad({{4, 24}, {40, 20}}, rgb(0x0000ff));
  rounded.corner_radii = Corners<float>::all(6);
  scene.push(rounded);
  Quad bordered = quad({{50, 24}, {40, 20}}, rgb(0x00ff00));
  bordered.border_widths = Edges<float>::all(2.5f);
  bordered.border_colors = Edges<Hsla>::all(rgb(0xff0000));
  bordered.corner_radii = Corners<float>::all(4);
  scene.push(bordered);
  push_text(scene, "Warm", {6, 62}, 14, rgb(0xffffff));
  scene.push(IconSprite{{{60, 48}, {16, 16}}, "icons/warm.svg", rgb(0xffff00), 0, kEverywhere});
  Shadow shadow;
  shadow.bounds = {{20, 72}, {30, 14}};
  shadow.clip = kEverywhere;
  shadow.color = rgb(0x000000);
  shadow.blur = 6;
  scene.push(shadow);
  scene.push(Underline{{56, 80}, 30, 2, rgb(0xff00ff), true, false, kEverywhere});
  auto image = std::make_shared<RenderImage>();
  image->width = 2;
  image->height = 1;
  // Two pixels side by side, red then blue, four bytes each.
  image->rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  scene.push(ImageSprite{{{80, 88}, {16, 8}}, {}, image, 1, kEverywhere});
  const Screenshot expected = render(scene);

  struct Case {
    const char* name;
    bool warm_up;
    bool warm_up_others;
    bool aside;
  };
  const Case cases[] = {
      {"the rare programs made by the frame that draws them", false, false, false},
      {"boxes, shadows and glyphs warmed up ahead", true, false, false},
      {"boxes, shadows and glyphs warmed up ahead, all but the first also in contexts aside", true, false, true},
      {"everything warmed up ahead", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = OffscreenRenderer::create(text_, assets_, true);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
    ThreadsAside aside;
    // This has to come before the fresh renderer's first frame, because that frame readies
    // pipelines by itself.
    if (c.warm_up) (*fresh)->renderer().warm_up(c.aside ? &aside : nullptr);
    if (c.aside) {
      // Joined before the count is read, so bodies still running cannot be missed.
      aside.join();
      // Of the seven kinds, underlines and colour sprites are rare and left to warm_up_others().
      // Five remain, the first is readied on this thread, and 5 - 1 = 4 go aside.
      EXPECT_EQ(aside.ran, 4) << "every pipeline but the first was handed aside";
    }
    if (c.warm_up_others) (*fresh)->renderer().warm_up_others();
    const Screenshot shot = (*fresh)->render(scene, {100, 100}, 1);
    // Differing pixels are counted rather than asserted one by one, so a broken case gives one
    // number and the remaining cases still run.
    size_t differing = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x)
        if (!near(shot.pixel(x, y), expected.pixel(x, y), 0)) ++differing;
    EXPECT_EQ(differing, 0u);
    if (c.warm_up) {
      // stats() still describes the reference frame here, as the shared renderer has drawn nothing
      // since; a render() on it inside this loop would break the comparison.
      EXPECT_EQ((*fresh)->renderer().last_frame().draw_calls, stats().draw_calls)
          << "after a warm-up the first frame draws its scene and nothing else";
    }
  }
}

// The platform loads the driver on a display of its own while the window system starts; where
// a surfaceless display is in use already (the headless platform's), it is left drawing.
TEST_F(Rendering, PreloadingTheDriverLeavesADisplayInUseDrawingAndTheDriverLoaded) {
  Scene scene;
  scene.push(quad({{2, 2}, {6, 6}}, rgb(0xff0000)));
  ASSERT_TRUE(near(render(scene, {10, 10}).pixel(4, 4), kRed, 0));
  // The current GL context belongs to a thread, so running the preload on another one leaves this
  // thread's context in place. Joining at once means it is finished before the drawing below.
  std::thread([] { preload_driver(); }).join();
  // Another context takes this thread, and this one comes back: both draw.
  auto other = OffscreenRenderer::create(text_, assets_);
  ASSERT_TRUE(other.has_value()) << other.error().message();
  EXPECT_TRUE(near((*other)->render(scene, {10, 10}, 1).pixel(4, 4), kRed, 0));
  EXPECT_TRUE(near(render(scene, {10, 10}).pixel(4, 4), kRed, 0));
  bool loaded = false;
  // Walks the shared objects loaded in the process. The callback must convert to a plain C
  // function pointer, so it captures nothing and reports through the `found` pointer. It returns 0
  // to go on to the next object, and a null name is replaced because a string_view cannot be built
  // from one.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        if (std::string_view(info->dlpi_name ? info->dlpi_name : "").ends_with("_dri.so")) *static_cast<bool*>(found) = true;
        return 0;
      },
      &loaded);
  EXPECT_TRUE(loaded);
}

// The box spans 10 to 90 across and 10 to 70 down. Its 4 px border takes columns 10 to 13 on the
// left and rows 66 to 69 at the bottom, so column 15 is already fill.
TEST_F(Rendering, BorderedRoundedRectangle) {
  Scene scene;
  Quad q = quad({{10, 10}, {80, 60}}, rgb(0x0000ff));
  q.border_widths = Edges<float>::all(4);
  q.border_colors = Edges<Hsla>::all(rgb(0xff0000));
  q.border_colors.bottom = rgb(0x00ff00);
  q.corner_radii = Corners<float>::all(12);
  scene.push(q);
  Screenshot shot = render(scene);
  EXPECT_TRUE(near(shot.pixel(50, 40), kBlue)) << "the fill";
  EXPECT_TRUE(near(shot.pixel(11, 40), kRed)) << "the left border";
  EXPECT_TRUE(near(shot.pixel(50, 11), kRed)) << "the top border";
  EXPECT_TRUE(near(shot.pixel(50, 68), kGreen)) << "the bottom border has its own colour";
  EXPECT_TRUE(near(shot.pixel(15, 40), kBlue)) << "inside the border";
  // The corner's circle has its centre at (22, 22) and radius 12. The middle of this pixel, (11.5,
  // 11.5), is about 14.8 away, well outside.
  EXPECT_TRUE(near(shot.pixel(11, 11), kClear)) << "outside the rounded corner";
  EXPECT_TRUE(near(shot.pixel(88, 68), kClear)) << "outside the rounded corner";
  Extent e = drawn_extent(shot);
  // The extent is inclusive, so the far sides are one less than the box's edges: 10 + 80 - 1 = 89
  // and 10 + 60 - 1 = 69.
  EXPECT_EQ(e.left, 10);
  EXPECT_EQ(e.top, 10);
  EXPECT_EQ(e.right, 89);
  EXPECT_EQ(e.bottom, 69);
  // The corner's edge is antialiased: between the corner's outside and its border, partial cover.
  uint8_t a = shot.pixel(13, 13).a;
  // The pixel's middle, (13.5, 13.5), lies about 12.02 from the corner's centre, almost exactly on
  // the radius of 12, so roughly half of it is covered.
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 255);
}

TEST_F(Rendering, QuadsOfOneColourDrawAsBorderedOnesAndKeepTheirPlaceAmongThem) {
  // A box of one colour without borders takes a shorter path than a bordered one: its pixels,
  // edges and rounded corners are the same as those of a box bordered in its own colour.
  auto box = [](bool bordered) {
    // Fractional edges and four different radii make the two paths agree on partly covered pixels
    // too, not just on solid ones.
    Quad q = quad({{10.3f, 10.6f}, {70.5f, 40.2f}}, rgb(0x3366cc));
    q.corner_radii = {12, 0, 5.5f, 20};
    if (bordered) {
      q.border_widths = Edges<float>::all(2);
      q.border_colors = Edges<Hsla>::all(rgb(0x3366cc));
    }
    return q;
  };
  Scene plain, bordered;
  plain.push(box(false));
  bordered.push(box(true));
  Screenshot a = render(plain, {100, 60});
  Screenshot b = render(bordered, {100, 60});
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_TRUE(near(a.pixel(x, y), b.pixel(x, y), 1)) << x << ", " << y;

  // Bordered, plain and bordered again, each over the last.
  Scene scene;
  // Red spans 0 to 60, blue covers it from 20 on and green covers blue from 40 on. If the second
  // bordered box were drawn together with the first, ahead of the plain one, the pixel at x 50
  // would come out blue.
  Quad under = quad({{0, 0}, {60, 20}}, rgb(0xff0000));
  under.border_widths = Edges<float>::all(1);
  under.border_colors = Edges<Hsla>::all(rgb(0xff0000));
  Quad over = under;
  over.bounds = {{40, 0}, {20, 20}};
  over.background = rgb(0x00ff00);
  over.border_colors = Edges<Hsla>::all(rgb(0x00ff00));
  scene.push(under);
  scene.push(quad({{20, 0}, {40, 20}}, rgb(0x0000ff)));
  scene.push(over);
  Screenshot shot = render(scene, {60, 20});
  EXPECT_TRUE(near(shot.pixel(10, 10), kRed, 0));
  EXPECT_TRUE(near(shot.pixel(30, 10), kBlue, 0));
  EXPECT_TRUE(near(shot.pixel(50, 10), kGreen, 0));
}

// A filled rectangle on whole device pixels skips the per-pixel steps of other quads; what it
// draws is the same, to the byte, as the quad path draws for it.
TEST_F(Rendering, RectanglesOnWholePixelsDrawTheSamePixelsWithoutPerPixelWork) {
  // Each case is drawn with the flat path off and then on. `flat` counts rectangles, not quads: a
  // bordered quad that qualifies gives one for its fill and one for each visible side, up to five.
  struct Case {
    const char* name;
    std::vector<Quad> quads;
    float scale;
    uint32_t flat;  // how many take the flat path
  };
  auto clipped = [](Quad q, Bounds clip) {
    q.clip = clip;
    return q;
  };
  auto rounded = [](Quad q) {
    q.corner_radii = Corners<float>::all(3);
    return q;
  };
  auto bordered = [](Quad q) {
    q.border_widths = Edges<float>::all(1);
    q.border_colors = Edges<Hsla>::all(rgb(0x00ff00));
    return q;
  };
  auto right_border = [](Quad q) {
    q.border_widths.right = 1;
    q.border_colors.right = rgb(0x00ff00);
    return q;
  };
  auto two_colours = [&](Quad q) {
    q = bordered(q);
    q.border_colors.left = rgb(0x0000ff);
    return q;
  };
  auto dashed = [&](Quad q) {
    q = bordered(q);
    q.border_style = BorderStyle::Dashed;
    return q;
  };
  // Half a pixel wide at scale 1, so the border's inner edge does not fall on a whole device
  // pixel.
  auto thin = [&](Quad q) {
    q = bordered(q);
    q.border_widths = Edges<float>::all(0.5f);
    return q;
  };
  // Translucent, so that a pixel filled twice would come out stronger than one filled once; an
  // opaque fill would hide that.
  const Fill half_blue = rgb(0x0000ff).alpha_scaled(0.5f);
  // How some counts come about: at scale 2 the edges 10.5 and 10.5 + 20.5 = 31 become 21 and 62,
  // which are whole. A border on the right alone gives the fill and one side, 2. The translucent
  // bordered box gives 5 and the white one beneath it 1, together 6. The clip ending at x 25
  // removes the right side at 39, leaving the fill and three sides, 4. In the last case only the
  // white and the half-blue boxes qualify, 2.
  const Case cases[] = {
      {"whole pixels", {quad({{10, 10}, {30, 20}}, rgb(0xff0000))}, 1, 1},
      {"fractional edges", {quad({{10.5f, 10}, {30, 20.25f}}, rgb(0xff0000))}, 1, 0},
      {"cut to whole pixels by its clip", {clipped(quad({{5.5f, 5.5f}, {50, 50}}, rgb(0xff0000)), {{10, 10}, {20, 20}})},
       1, 1},
      {"cut to fractional pixels by its clip",
       {clipped(quad({{10, 10}, {50, 50}}, rgb(0xff0000)), {{12.5f, 10}, {20, 20}})}, 1, 0},
      {"rounded", {rounded(quad({{10, 10}, {30, 20}}, rgb(0xff0000)))}, 1, 0},
      {"bordered", {bordered(quad({{10, 10}, {30, 20}}, rgb(0xff0000)))}, 1, 5},
      {"half pixels at scale 2", {quad({{10.5f, 10.5f}, {20.5f, 10}}, rgb(0xff0000))}, 2, 1},
      {"bordered on one side", {right_border(quad({{10, 10}, {30, 20}}, rgb(0xff0000)))}, 1, 2},
      {"bordered in one colour, translucent fill",
       {quad({{0, 0}, {60, 40}}, rgb(0xffffff)), bordered(quad({{10, 10}, {30, 20}}, half_blue))}, 1, 6},
      {"bordered, cut by a whole-pixel clip",
       {clipped(bordered(quad({{10, 10}, {30, 20}}, rgb(0xff0000))), {{0, 0}, {25, 40}})}, 1, 4},
      {"bordered in two colours", {two_colours(quad({{10, 10}, {30, 20}}, rgb(0xff0000)))}, 1, 0},
      {"bordered, dashed", {dashed(quad({{10, 10}, {30, 20}}, rgb(0xff0000)))}, 1, 0},
      {"bordered, fractional width", {thin(quad({{10, 10}, {30, 20}}, rgb(0xff0000)))}, 1, 0},
      {"bordered without a fill", {bordered(quad({{10, 10}, {30, 20}}, Fill()))}, 1, 4},
      {"translucent over opaque, between others",
       {quad({{0, 0}, {60, 40}}, rgb(0xffffff)), rounded(quad({{5, 5}, {20, 20}}, rgb(0xff0000))),
        quad({{10, 10}, {30, 20}}, half_blue), two_colours(quad({{30, 15}, {20, 20}}, rgb(0x00ff00)))},
       1, 2},
  };
  Renderer& renderer = offscreen_->renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    for (const Quad& q : c.quads) scene.push(q);
    // The order matters for the tests that follow: the switch is on the shared renderer, and it is
    // back at its default before the first assertion that can leave the test.
    renderer.set_flat_rects(false);
    Screenshot quad_path = render(scene, {60, 40}, c.scale);
    EXPECT_EQ(stats().flat_rects, 0u);
    renderer.set_flat_rects(true);
    Screenshot flat_path = render(scene, {60, 40}, c.scale);
    EXPECT_EQ(stats().flat_rects, c.flat);
    // The sizes are compared first because the loops below read both images with one pair of
    // limits. These come from the image, as the case at scale 2 is 120 by 80.
    ASSERT_EQ(flat_path.width(), quad_path.width());
    ASSERT_EQ(flat_path.height(), quad_path.height());
    for (int32_t y = 0; y < static_cast<int32_t>(flat_path.height()); ++y)
      for (int32_t x = 0; x < static_cast<int32_t>(flat_path.width()); ++x)
        ASSERT_TRUE(near(flat_path.pixel(x, y), quad_path.pixel(x, y), 0)) << x << ", " << y;
  }
}

// What a later opaque rectangle covers whole is left out; the pixels are the same, to the byte,
// as when everything is drawn and drawn over.
TEST_F(Rendering, WhatALaterOpaqueRectangleCoversIsNotDrawn) {
  // Each case draws its scene twice, with covered primitives kept and then left out. `hidden`
  // counts primitives, and each glyph is one: a box and the two letters of "hi" make 3.
  struct Case {
    const char* name;
    std::function<void(Scene&)> build;
    uint32_t hidden;
  };
  const Bounds cover{{10.5f, 10.25f}, {40, 30}};  // whole pixels from 11,11 to 50,40
  auto push_cover = [cover](Scene& scene, Fill fill) { scene.push(quad(cover, fill)); };
  const Case cases[] = {
      {"a box and text beneath",
       [&](Scene& scene) {
         scene.push(quad({{15, 15}, {20, 10}}, rgb(0xff0000)));
         push_text(scene, "hi", {20, 30}, 8, rgb(0x000000));
         push_cover(scene, rgb(0xffffff));
       },
       3},
      {"a box reaching past the cover's edge",
       [&](Scene& scene) {
         // Its right edge, 12 + 38 = 50, just reaches the end of the cover's whole pixels, and
         // that is already enough for it to be kept.
         scene.push(quad({{12, 12}, {38, 20}}, rgb(0xff0000)));
         push_cover(scene, rgb(0xffffff));
       },
       0},
      {"a translucent cover",
       [&](Scene& scene) {
         scene.push(quad({{15, 15}, {20, 10}}, rgb(0xff0000)));
         // Just short of opaque: even one percent of what lies beneath has to stay visible, so
         // nothing may be left out.
         push_cover(scene, rgb(0xffffff).alpha_scaled(0.99f));
       },
       0},
      {"a rounded cover",
       [&](Scene& scene) {
         scene.push(quad({{15, 15}, {20, 10}}, rgb(0xff0000)));
         Quad q = quad(cover, rgb(0xffffff));
         q.corner_radii = Corners<float>::all(4);
         scene.push(q);
       },
       0},
      {"drawn after the cover",
       [&](Scene& scene) {
         push_cover(scene, rgb(0xffffff));
         scene.push(quad({{15, 15}, {20, 10}}, rgb(0xff0000)));
       },
       0},
      {"a cover clipped short",
       [&](Scene& scene) {
         scene.push(quad({{15, 15}, {20, 10}}, rgb(0xff0000)));
         Quad q = quad(cover, rgb(0xffffff));
         // The clip ends the cover at x 30 while the box beneath reaches 35, so the clipped shape
         // has to decide, not the quad's own bounds.
         q.clip = {{0, 0}, {30, 60}};
         scene.push(q);
       },
       0},
  };
  Renderer& renderer = offscreen_->renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.build(scene);
    // Ends on the default setting, as the switch stays with the shared renderer after the test.
    renderer.set_skip_hidden(false);
    Screenshot all = render(scene, {60, 50});
    EXPECT_EQ(stats().hidden, 0u);
    renderer.set_skip_hidden(true);
    Screenshot skipped = render(scene, {60, 50});
    EXPECT_EQ(stats().hidden, c.hidden);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 60; ++x) ASSERT_TRUE(near(skipped.pixel(x, y), all.pixel(x, y), 0)) << x << ", " << y;
  }
}

// The box of 60 with radius 30 is a circle around (50, 50). Its 3 px border lies between the radii
// 27 and 30.
TEST_F(Rendering, DashedCircle) {
  Scene scene;
  Quad q = quad({{20, 20}, {60, 60}}, transparent_black());
  q.border_widths = Edges<float>::all(3);
  q.border_colors = Edges<Hsla>::all(rgb(0xff0000));
  q.border_style = BorderStyle::Dashed;
  q.corner_radii = Corners<float>::all(30);
  scene.push(q);
  Screenshot shot = render(scene);
  EXPECT_TRUE(near(shot.pixel(50, 50), kClear)) << "no fill";
  EXPECT_TRUE(near(shot.pixel(21, 21), kClear)) << "a circle leaves the box's corners out";
  // Walk round the middle of the border: dashes and gaps take turns.
  int changes = 0, on = 0;
  bool last = false;
  // The walk at radius 28.5 is about 179 px long, so 720 steps are about a quarter of a pixel
  // each, too fine to step over a dash.
  const int steps = 720;
  // Runs up to and including `steps`, which is the starting point again, so a change where the
  // circle closes is counted too.
  for (int i = 0; i <= steps; ++i) {
    float t = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / steps;
    auto x = static_cast<int32_t>(std::floor(50 + 28.5f * std::cos(t)));
    auto y = static_cast<int32_t>(std::floor(50 + 28.5f * std::sin(t)));
    bool lit = shot.pixel(x, y).a > 128;
    // The first sample has nothing before it to compare with, so it cannot count as a change.
    if (i > 0 && lit != last) ++changes;
    on += lit;
    last = lit;
  }
  // Each dash brings two changes, one on and one off, so 20 changes stand for ten dashes.
  EXPECT_GE(changes, 20) << "dashes of 6 px along a 170 px outline";
  // Between a third and two thirds of the samples are lit, so the dashes and the gaps take
  // comparable shares of the outline.
  EXPECT_GT(on, steps / 3);
  EXPECT_LT(on, steps * 2 / 3);
  Extent e = drawn_extent(shot, 128);
  EXPECT_NEAR(e.left, 20, 1);
  EXPECT_NEAR(e.right, 79, 1);
}

// With sigma 5 the middle is 20 px, four sigmas, from each edge and so practically full. The pixel
// at x 20 has its middle 9.5 px outside, 1.9 sigmas, where about 3% is left: roughly 7 of 255,
// under the limit of 15.
TEST_F(Rendering, BlurredShadow) {
  Scene scene;
  Shadow s;
  s.bounds = {{30, 30}, {40, 40}};
  s.clip = kEverywhere;
  s.color = rgb(0x000000);
  s.blur = 10;  // sigma 5
  scene.push(s);
  Screenshot shot = render(scene);
  EXPECT_GT(shot.pixel(50, 50).a, 240) << "full inside";
  EXPECT_NEAR(shot.pixel(30, 50).a, 128, 20) << "half at the edge";
  EXPECT_LT(shot.pixel(20, 50).a, 15) << "nearly gone two sigmas out";
  EXPECT_GT(shot.pixel(25, 50).a, shot.pixel(20, 50).a) << "fades outwards";
  Extent e = drawn_extent(shot);
  // The visible shadow must reach at least 10 px, two sigmas, past the box but no more than 17, so
  // it is neither cut off early nor spread over needless pixels.
  EXPECT_GE(e.left, 30 - 17);
  EXPECT_LE(e.left, 30 - 10);
  EXPECT_LE(e.right, 70 + 17);
}

TEST_F(Rendering, LinearGradient) {
  Scene scene;
  // At 90 degrees the colours run from left to right, at 180 from top to bottom.
  scene.push(quad({{0, 0}, {100, 20}}, Fill::linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1})));
  // The stops at a quarter and three quarters of 60 px, starting from y 40, fall on rows 55 and
  // 85. Row 45 is therefore plain white, row 95 plain black, and row 70 the middle grey.
  scene.push(quad({{0, 40}, {20, 60}}, Fill::linear_gradient(180, {rgb(0xffffff), 0.25f}, {rgb(0x000000), 0.75f})));
  Screenshot shot = render(scene);
  EXPECT_TRUE(near(shot.pixel(0, 10), kRed, 8));
  EXPECT_TRUE(near(shot.pixel(99, 10), kBlue, 8));
  EXPECT_TRUE(near(shot.pixel(50, 10), {128, 0, 128, 255}, 8)) << "halfway";
  // Red may stay level between neighbouring columns, as rounding to bytes can repeat a value, but
  // it must not rise.
  for (int x = 1; x < 100; ++x) ASSERT_LE(shot.pixel(x, 10).r, shot.pixel(x - 1, 10).r) << "x " << x;
  // Stops inside the line: flat before the first and after the last.
  EXPECT_TRUE(near(shot.pixel(10, 45), kWhite, 4));
  EXPECT_TRUE(near(shot.pixel(10, 95), {0, 0, 0, 255}, 4));
  EXPECT_TRUE(near(shot.pixel(10, 70), {128, 128, 128, 255}, 8));
}

TEST_F(Rendering, ClippedTextWithBlendedEdges) {
  Scene scene;
  // An opaque black ground keeps alpha at 255 everywhere, so the coverage of the white text can be
  // read straight from the grey level.
  scene.push(quad({{0, 0}, {200, 40}}, rgb(0x000000)));
  // The text is long enough to run past x 40, so the clip really has something to cut.
  Bounds clip{{0, 0}, {40, 40}};
  push_text(scene, "Hello clipped", {4, 28}, 20, rgb(0xffffff), clip);
  Screenshot shot = render(scene, {200, 40});
  int lit = 0, partial = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      Rgba8 p = shot.pixel(x, y);
      ASSERT_EQ(p.a, 255);
      if (x >= 40) {
        ASSERT_TRUE(near(p, {0, 0, 0, 255}, 0)) << "outside the clip at " << x << ", " << y;
      } else if (p.r > 0) {
        ++lit;
        if (p.r < 255) ++partial;
        // Grey levels only: the coverage blends the text colour, with no coloured fringes.
        ASSERT_TRUE(p.r == p.g && p.g == p.b) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(lit, 40) << "the part inside the clip is drawn";
  EXPECT_GT(partial, 10) << "glyph edges are antialiased";
}

TEST_F(Rendering, TintedRotatedIcon) {
  // A mask whose top half is painted: turned half round it shows at the bottom.
  assets_->files["icons/half.svg"] =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
      R"(<rect x="0" y="0" width="24" height="12" fill="#000"/></svg>)";
  Scene scene;
  scene.push(IconSprite{{{10, 10}, {40, 40}}, "icons/half.svg", rgb(0x00ff00), 0, kEverywhere});
  // Half a turn about the icon's own middle, at the same size as the upright one. The two share
  // one mask, which is why a single raster is expected below: the angle is applied when drawing.
  scene.push(IconSprite{{{50, 10}, {40, 40}}, "icons/half.svg", rgb(0x00ff00), std::numbers::pi_v<float>, kEverywhere});
  scene.push(IconSprite{{{10, 60}, {20, 20}}, "icons/none.svg", rgb(0x00ff00), 0, kEverywhere});
  Screenshot shot = render(scene);
  EXPECT_TRUE(near(shot.pixel(30, 15), kGreen)) << "upright: the top is painted in the tint";
  EXPECT_TRUE(near(shot.pixel(30, 45), kClear)) << "upright: the bottom is empty";
  EXPECT_TRUE(near(shot.pixel(70, 15), kClear)) << "turned: the top is empty";
  EXPECT_TRUE(near(shot.pixel(70, 45), kGreen)) << "turned: the bottom is painted";
  EXPECT_TRUE(near(shot.pixel(20, 70), kClear)) << "an asset that does not exist draws nothing";
  EXPECT_EQ(stats().icons_rasterized, 1u) << "one mask per path and size";
  render(scene);
  EXPECT_EQ(stats().icons_rasterized, 0u) << "masks are cached";
}

TEST_F(Rendering, StrokedCubicPath) {
  // A lane's curve: from (20, 0) to (76, 64) with vertical tangents at both ends.
  auto builder = PathBuilder::stroke(2);
  builder.move_to({20, 0});
  // The end point comes first, then the two control points. Each control point is straight below
  // or above its end of the curve, which makes the tangents vertical.
  builder.cubic_bezier_to({76, 64}, {20, 32}, {76, 32});
  auto path = std::move(builder).build();
  ASSERT_TRUE(path.has_value());
  Scene scene;
  PathPrimitive p;
  p.bounds = path->bounds;
  p.clip = kEverywhere;
  p.color = rgb(0xff0000);
  p.stroke_width = 2;
  scene.push_path(p, path->commands);
  Screenshot shot = render(scene);
  // Halfway along, the curve passes (48, 32): x is (20 + 3 * 20 + 3 * 76 + 76) / 8 and y is (0 + 3
  // * 32 + 3 * 32 + 64) / 8.
  EXPECT_TRUE(near(shot.pixel(47, 31), kRed, 40)) << "the middle of the curve";
  EXPECT_TRUE(near(shot.pixel(20, 4), kRed, 40)) << "near the start, vertical";
  EXPECT_TRUE(near(shot.pixel(30, 31), kClear)) << "off the curve";
  EXPECT_TRUE(near(shot.pixel(75, 20), kClear)) << "off the curve";
  // Across the middle the stroke is about 2 px wide, with soft edges.
  float cover = 0;
  // Adding up the alpha of a row as fractions gives the stroke's width there in pixels, however
  // the antialiasing shares it among them.
  for (int x = 35; x < 60; ++x) cover += static_cast<float>(shot.pixel(x, 32).a) / 255;
  // Its tangent there is (84, 48): a row meets 2 / sin of its angle, about 4 px of it.
  EXPECT_NEAR(cover, 2 * std::hypot(84.0f, 48.0f) / 48.0f, 0.4);
  Extent e = drawn_extent(shot, 64);
  // The stroke reaches 1 px to either side of its line: from 20 - 1 = 19 on the left to 76 + 1 =
  // 77 on the right, whose last column is 76.
  EXPECT_NEAR(e.left, 19, 1);
  EXPECT_NEAR(e.right, 76, 1);
  EXPECT_EQ(e.top, 0);
  EXPECT_NEAR(e.bottom, 63, 1);
}

TEST_F(Rendering, FilledPathsUnderlinesAndInsetRings) {
  Scene scene;
  // A square with a square hole wound the other way: the non-zero rule leaves the hole out.
  auto fill = PathBuilder::fill();
  // The corners are visited as a, (b.x, a.y), b, (a.x, b.y). The first pair goes right, down and
  // left; the second starts at its right side and goes left, down and right, the opposite way
  // round. Inside the hole the two windings add up to zero.
  for (auto [a, b] : {std::pair<Point<float>, Point<float>>{{10, 10}, {50, 50}}, {{40, 20}, {20, 40}}}) {
    fill.move_to(a);
    fill.line_to({b.x, a.y});
    fill.line_to(b);
    fill.line_to({a.x, b.y});
    fill.close();
  }
  auto square = std::move(fill).build();
  ASSERT_TRUE(square.has_value());
  PathPrimitive p;
  p.bounds = square->bounds;
  p.clip = kEverywhere;
  p.color = rgb(0x0000ff);
  scene.push_path(p, square->commands);
  scene.push(Underline{{60, 20}, 30, 2, rgb(0xff0000), false, false, kEverywhere});
  scene.push(Underline{{60, 40}, 30, 2, rgb(0xff0000), true, false, kEverywhere});
  Shadow ring;
  ring.bounds = {{60, 60}, {30, 30}};
  ring.clip = kEverywhere;
  ring.color = rgb(0x00ff00);
  // Inset with a spread of 3 and no blur set, the shadow is a solid band 3 px wide along the
  // inside of the box: columns 60 to 62 on the left, where x 61 is sampled.
  ring.inset = true;
  ring.spread = 3;
  scene.push(ring);
  Screenshot shot = render(scene);
  EXPECT_TRUE(near(shot.pixel(15, 15), kBlue)) << "inside the square";
  EXPECT_TRUE(near(shot.pixel(30, 30), kClear)) << "the hole";
  EXPECT_TRUE(near(shot.pixel(55, 30), kClear)) << "outside";
  EXPECT_TRUE(near(shot.pixel(75, 20), kRed)) << "a straight underline's two rows";
  EXPECT_TRUE(near(shot.pixel(75, 21), kRed));
  EXPECT_TRUE(near(shot.pixel(75, 23), kClear));
  // A wavy line moves up and down along its length.
  std::set<int> rows;
  // Collects the rows with nearly full cover in at least one column. A straight line of this
  // thickness would give two, so five or more show that the line moves.
  for (int x = 60; x < 90; ++x)
    for (int y = 34; y < 48; ++y)
      if (shot.pixel(x, y).a > 200) rows.insert(y);
  EXPECT_GE(rows.size(), 5u) << "the wave covers several rows";
  EXPECT_TRUE(near(shot.pixel(61, 75), kGreen)) << "the ring inside the box's edge";
  EXPECT_TRUE(near(shot.pixel(75, 75), kClear)) << "the ring leaves the middle";
  EXPECT_TRUE(near(shot.pixel(58, 75), kClear)) << "nothing outside the box";
}

// The rows do not overlap one another, so boxes and text of later rows can join batches begun by
// earlier ones. That is what keeps 30 layers within four draw calls.
TEST_F(Rendering, BatchesKeepPaintOrderWhereThingsOverlap) {
  // Rows of a background, a label and text: drawn in a few batches, yet a later quad over
  // text still covers it.
  Scene scene;
  for (int row = 0; row < 10; ++row) {
    auto y = static_cast<float>(row * 20);
    scene.push(quad({{0, y}, {200, 20}}, rgb(row % 2 ? 0x202020 : 0x303030)));
    scene.push(quad({{120, y + 2}, {60, 16}}, rgb(0x0000ff)));
    push_text(scene, "row text", {4, y + 15}, 12, rgb(0xffffff));
  }
  push_text(scene, "covered", {4, 235}, 14, rgb(0xffffff));
  // Opaque and over the last text. Whether the text is drawn beneath it or left out as hidden, row
  // 230, which crosses the letters, must come out plain red.
  scene.push(quad({{0, 220}, {200, 20}}, rgb(0xff0000)));
  Screenshot shot = render(scene, {200, 240});
  EXPECT_LE(stats().draw_calls, 4u);
  for (int x = 0; x < 200; ++x) ASSERT_TRUE(near(shot.pixel(x, 230), kRed, 0)) << "x " << x;
  EXPECT_TRUE(near(shot.pixel(150, 10), kBlue, 0)) << "the label over its row";
}

TEST_F(Rendering, GlyphsAreRasterisedOnceAndTheScaleFactorApplies) {
  Scene scene;
  scene.push(quad({{10, 10}, {20, 10}}, rgb(0xff0000)));
  push_text(scene, "scaled glyphs", {2, 40}, 14, rgb(0x000000));
  Screenshot one = render(scene, {100, 50}, 1);
  Screenshot two = render(scene, {100, 50}, 2);
  // Glyphs are cached by device size: 14 px at scale 2 is 28 px, a different entry from the one
  // that the frame at scale 1 used.
  EXPECT_GT(stats().glyphs_rasterized, 0u) << "twice the size is another raster";
  EXPECT_EQ(two.width(), 200u);
  EXPECT_EQ(two.height(), 100u);
  EXPECT_TRUE(near(two.pixel(20, 20), kRed));
  // At scale 2 the box from (10, 10) to (30, 20) covers 20 to 60 by 20 to 40, so (59, 39) is its
  // last pixel and (60, 40) the first one outside.
  EXPECT_TRUE(near(two.pixel(59, 39), kRed));
  EXPECT_TRUE(near(two.pixel(60, 40), kClear));
  EXPECT_TRUE(near(one.pixel(29, 19), kRed));
  EXPECT_TRUE(near(one.pixel(30, 20), kClear));
  render(scene, {100, 50}, 2);
  EXPECT_EQ(stats().glyphs_rasterized, 0u) << "a warm frame rasterises nothing";
}

// Takes the storage of a small frame as the measure, grows it with one huge frame, then draws
// small frames until a trim must have happened.
TEST_F(Rendering, AFarLargerFrameDoesNotKeepItsStorage) {
  Scene small;
  small.push(quad({{10, 10}, {20, 10}}, rgb(0xff0000)));
  push_text(small, "a few glyphs", {2, 40}, 14, rgb(0x000000));
  Scene large;
  for (int i = 0; i < 20000; ++i) {
    large.push(quad({{float(i % 90), float(i % 40)}, {4, 4}}, rgb(0x00ff00)));
    push_text(large, "x", {float(i % 90), 45}, 12, rgb(0x000000));
  }
  render(small);
  // Measured after the small frame and before the large one; later it would include what the large
  // frame left behind.
  const size_t usual = offscreen_->renderer().storage_bytes();
  render(large);
  EXPECT_GT(offscreen_->renderer().storage_bytes(), 1000u * 1000u);
  // Within one round of trims, the storage is back to what the usual frames need.
  Screenshot shot;
  // A full round of frames, because a trim can come at any point within it, depending on how many
  // frames the shared renderer has already drawn.
  for (uint32_t i = 0; i < kTrimEvery; ++i) shot = render(small);
  // Leaves room for spare capacity: four times the usual amount, plus the small sizes that storage
  // may keep regardless of use.
  EXPECT_LE(offscreen_->renderer().storage_bytes(), usual * 4 + 8 * kAlwaysKeptBytes);
  EXPECT_TRUE(near(shot.pixel(15, 15), kRed)) << "the frames after it still draw";
}

TEST_F(Rendering, ColourGlyphsAndImages) {
  Scene scene;
  // Black is passed as the text colour, so yellow pixels can only come from the glyph's own
  // colours.
  push_text(scene, "\xF0\x9F\x98\x80", {10, 40}, 32, rgb(0x000000));  // an emoji keeps its own colours
  auto image = std::make_shared<RenderImage>();
  image->width = 2;
  image->height = 1;
  image->rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  // Two source pixels stretched over 40 px give each 20 px. The samples at x 65 and 95 lie well
  // inside the halves, away from the seam at 80 where filtering may mix them.
  scene.push(ImageSprite{{{60, 10}, {40, 20}}, {}, image, 1, kEverywhere});
  Screenshot shot = render(scene);
  bool yellowish = false;
  for (int y = 10; y < 45; ++y)
    for (int x = 10; x < 45; ++x) {
      Rgba8 p = shot.pixel(x, y);
      if (p.a > 200 && p.r > 180 && p.g > 140 && p.b < 100) yellowish = true;
    }
  EXPECT_TRUE(yellowish) << "the emoji is drawn in colour";
  EXPECT_TRUE(near(shot.pixel(65, 20), kRed, 4));
  EXPECT_TRUE(near(shot.pixel(95, 20), kBlue, 4));
}

TEST_F(Rendering, ScreenshotsSaveAsPng) {
  Scene scene;
  // The last byte of the colour is its alpha: 0x80 is 128, about half.
  scene.push(quad({{0, 0}, {10, 5}}, rgba(0xff000080)));
  Screenshot shot = render(scene, {16, 8});
  zorv_testing::TempDir dir;
  std::string path = (dir.path() / "frame.png").string();
  ASSERT_TRUE(shot.save_png(path).has_value());
  auto back = read_png(path);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->width, 16u);
  EXPECT_EQ(back->height, 8u);
  EXPECT_EQ(back->rgba, shot.image.rgba);
  // Premultiplied, this pixel would read (128, 0, 0, 128); full red beside half alpha shows that
  // the colour was divided by its alpha before saving.
  EXPECT_TRUE(near(shot.pixel(2, 2), {255, 0, 0, 128}, 2)) << "straight alpha in the file";
  // The folder does not exist, and saving has to report that as an error instead of creating it.
  EXPECT_FALSE(shot.save_png((dir.path() / "missing" / "frame.png").string()).has_value());
}

}  // namespace
}  // namespace frame::gpu
