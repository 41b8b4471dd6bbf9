#include "frame/fonts/text_system.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/fonts/bundled_fonts.h"

namespace frame::fonts {
namespace {

class TextSystemWithBundledFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ts = TextSystem::create();
    ASSERT_TRUE(ts.has_value()) << ts.error().message();
    std::vector<std::span<const uint8_t>> files;
    for (const BundledFont& f : bundled_fonts()) files.push_back(f.bytes);
    auto added = (*ts)->add_fonts(files);
    ASSERT_TRUE(added.has_value()) << added.error().message();
    system_ = ts->release();
  }
  static void TearDownTestSuite() {
    delete system_;
    system_ = nullptr;
  }

  TextSystem& ts() { return *system_; }
  FontId geist(FontWeight w = FontWeight::Normal, FontStyle style = FontStyle::Normal) {
    Font f{"Geist", w};
    f.style = style;
    return ts().font_id(f);
  }
  LineLayout line(std::string_view text, FontId font, float size = 16) {
    FontRun run{text.size(), font};
    return ts().layout_line(text, size, std::span<const FontRun>(&run, 1));
  }
  // Byte offsets where grapheme clusters begin, plus the end.
  static std::vector<size_t> boundaries(const LineLayout& l) {
    std::vector<size_t> out;
    for (const ShapedRun& r : l.runs)
      for (const ShapedGlyph& g : r.glyphs) out.push_back(g.index);
    out.push_back(l.len);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  static TextRun run_of(size_t len) {
    TextRun run;
    run.len = len;
    run.font = Font{"Geist"};
    run.color = black();
    return run;
  }

  static TextSystem* system_;
};

TextSystem* TextSystemWithBundledFonts::system_ = nullptr;

TEST_F(TextSystemWithBundledFonts, ResolvesFamiliesWeightsAndStylesWithADetectableFallback) {
  FontId fallback = ts().font_id(Font{"Zorv No Such Family"});
  FontId regular = geist();
  FontId mono = ts().font_id(Font{"Geist Mono"});
  EXPECT_NE(regular, fallback);
  EXPECT_NE(mono, fallback);
  EXPECT_NE(mono, regular);
  EXPECT_EQ(ts().font_id(Font{"geist"}), regular) << "families match without regard to case";
  EXPECT_EQ(ts().family_name(mono), "Geist Mono");

  // Each weight has its own face, and the advance of one glyph grows with the weight.
  std::vector<FontId> weights;
  float last_advance = 0;
  for (FontWeight w : {FontWeight::Normal, FontWeight::Medium, FontWeight::Semibold, FontWeight::Bold}) {
    FontId id = geist(w);
    EXPECT_EQ(std::count(weights.begin(), weights.end(), id), 0) << "weight " << static_cast<int>(w);
    weights.push_back(id);
    float a = ts().advance(id, 16, *ts().glyph_for_char(id, 'o'));
    EXPECT_GT(a, last_advance) << "weight " << static_cast<int>(w);
    last_advance = a;
  }
  FontId italic = geist(FontWeight::Normal, FontStyle::Italic);
  EXPECT_NE(italic, regular);
  EXPECT_NE(italic, fallback);

  // A family the system has comes through fontconfig; the fallback can still draw text.
  EXPECT_NE(ts().font_id(Font{"DejaVu Sans"}), fallback);
  EXPECT_TRUE(ts().glyph_for_char(fallback, 'a').has_value());
  EXPECT_GT(line("abc", fallback).width, 0);
}

TEST_F(TextSystemWithBundledFonts, RejectsAFontFileItCannotReadAndKeepsTheOthers) {
  auto ts2 = TextSystem::create(TextSystem::Options{.system_fonts = false});
  ASSERT_TRUE(ts2.has_value());
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  std::vector<std::span<const uint8_t>> files{bundled_font("Geist-Regular.ttf"), junk};
  auto added = (*ts2)->add_fonts(files);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message().rfind("font 2 of 2 could not be read: ", 0), 0u) << added.error().message();
  EXPECT_EQ((*ts2)->font_id(Font{"Geist"}), 0u) << "nothing of a failed call is added";
}

TEST_F(TextSystemWithBundledFonts, ShapesWithAdvancesFeaturesAndMetrics) {
  FontId font = geist();
  // Without kerning pairs the width is the sum of the glyph advances, and it scales with the size.
  LineLayout l = line("n n ", font, 16);
  float n = ts().advance(font, 16, *ts().glyph_for_char(font, 'n'));
  float space = ts().advance(font, 16, *ts().glyph_for_char(font, ' '));
  EXPECT_NEAR(l.width, 2 * (n + space), 0.01);
  EXPECT_NEAR(line("n n ", font, 32).width, 2 * l.width, 0.01);
  ASSERT_EQ(l.runs.size(), 1u);
  ASSERT_EQ(l.runs[0].glyphs.size(), 4u);
  EXPECT_NEAR(l.runs[0].glyphs[2].x, n + space, 0.01);
  EXPECT_EQ(l.runs[0].glyphs[2].index, 2u);
  // Kerning moves pairs closer than their advances.
  EXPECT_LT(line("AV", font).width, ts().advance(font, 16, *ts().glyph_for_char(font, 'A')) +
                                        ts().advance(font, 16, *ts().glyph_for_char(font, 'V')));

  // Tabular figures make every digit as wide as the others.
  Font tabular{"Geist"};
  tabular.features.add("tnum");
  FontId tnum = ts().font_id(tabular);
  EXPECT_NE(tnum, font);
  EXPECT_NE(line("1111", font).width, line("0000", font).width);
  EXPECT_NEAR(line("1111", tnum).width, line("0000", tnum).width, 0.01);

  FontMetrics m = ts().metrics(font);
  EXPECT_GT(m.ascent, 0.7);
  EXPECT_LT(m.ascent, 1.2);
  EXPECT_GT(m.descent, 0.1);
  EXPECT_LT(m.descent, 0.5);
  EXPECT_NEAR(l.ascent, m.ascent * 16, 0.01);
}

TEST_F(TextSystemWithBundledFonts, FallsBackPerCharacterForScriptsAndEmoji) {
  FontId font = geist();
  struct Case {
    const char* text;
    std::string_view missing;  // the part that another font draws
    bool color;
  };
  for (const Case& c : {Case{"shalom \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ok", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false},
                        Case{"smile \xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80", true}}) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    size_t from = text.find(c.missing), to = from + c.missing.size();
    LineLayout l = line(text, font);
    bool saw_fallback = false;
    for (const ShapedRun& r : l.runs) {
      for (const ShapedGlyph& g : r.glyphs) {
        bool inside = g.index >= from && g.index < to;
        EXPECT_EQ(r.font != font, inside) << "glyph at byte " << g.index;
        EXPECT_NE(g.id, 0u) << "no glyph is the missing-glyph box, byte " << g.index;
        if (inside) {
          saw_fallback = true;
          EXPECT_EQ(ts().is_color_font(r.font), c.color);
        }
      }
    }
    EXPECT_TRUE(saw_fallback);
  }
}

// Characters taken from the system's fonts: the return arrow that Geist has, and the erase key
// that it lacks (the added Geist Mono has it), both from a system font at the line's size.
TEST_F(TextSystemWithBundledFonts, ChosenCharactersComeFromTheSystemsFonts) {
  auto own = TextSystem::create();
  ASSERT_TRUE(own.has_value());
  std::vector<std::span<const uint8_t>> files;
  for (const BundledFont& f : bundled_fonts()) files.push_back(f.bytes);
  ASSERT_TRUE((*own)->add_fonts(files).has_value());
  const char32_t chosen[] = {U'\u21A9', U'\u232B'};
  (*own)->take_from_system_fonts(chosen);
  const std::string text = "Ctrl+\u21A9 \u232B";
  const size_t arrow = text.find("\u21A9"), erase = text.find("\u232B");
  for (TextSystem* system : {&ts(), own->get()}) {
    const bool taken = system != &ts();
    SCOPED_TRACE(taken ? "taken from the system" : "as before");
    FontId font = system->font_id(Font{"Geist", FontWeight::Medium});
    FontRun run{text.size(), font};
    LineLayout l = system->layout_line(text, 11, std::span<const FontRun>(&run, 1));
    for (const ShapedRun& r : l.runs) {
      for (const ShapedGlyph& g : r.glyphs) {
        const std::string family = system->family_name(r.font);
        if (g.index == arrow) {
          EXPECT_EQ(family == "Geist", !taken) << family;
        } else if (g.index == erase) {
          EXPECT_EQ(family == "Geist Mono", !taken) << family;
        } else if (g.index < arrow) {
          EXPECT_EQ(family, "Geist");
        }
        EXPECT_NE(g.id, 0u) << "byte " << g.index;
      }
    }
  }
}

TEST_F(TextSystemWithBundledFonts, IndexAndPositionRoundTripOverMarksEmojiAndRightToLeft) {
  FontId font = geist();
  // "cafe" with a combining acute, an emoji with a skin tone, a Hebrew word, then Latin again.
  std::string text = "cafe\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D end";
  LineLayout l = line(text, font);
  std::vector<size_t> stops = boundaries(l);
  // The mark belongs to its letter and the emoji with its modifier is one cluster.
  EXPECT_EQ(std::count(stops.begin(), stops.end(), 4u), 0);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), 12u), 0);
  ASSERT_FALSE(l.carets.empty()) << "a line with right-to-left text has caret stops";
  for (size_t i : stops) {
    float x = l.x_for_index(i);
    EXPECT_EQ(l.closest_index(x, 0, l.len), i) << "byte " << i << " at x " << x;
  }
  // Inside the Hebrew word the caret moves leftwards as the offset grows.
  size_t heb = text.find("\xD7\xA9");
  EXPECT_GT(l.x_for_index(heb + 2), l.x_for_index(heb + 4));
  EXPECT_GT(l.x_for_index(heb + 4), l.x_for_index(heb + 6));
  // Left-to-right parts move rightwards, and the end stands at the right edge.
  EXPECT_LT(l.x_for_index(0), l.x_for_index(1));
  EXPECT_NEAR(l.x_for_index(l.len), l.width, 0.01);
}

TEST_F(TextSystemWithBundledFonts, ShapedLinesAreCached) {
  FontId font = geist();
  uint64_t before = ts().lines_shaped();
  LineLayout a = line("cached line", font);
  EXPECT_EQ(ts().lines_shaped(), before + 1);
  LineLayout b = line("cached line", font);
  EXPECT_EQ(ts().lines_shaped(), before + 1) << "the same line is not shaped again";
  EXPECT_EQ(a.width, b.width);
  line("cached line", font, 17);
  line("cached line", geist(FontWeight::Bold));
  EXPECT_EQ(ts().lines_shaped(), before + 3) << "another size or font is another line";
}

// Long lines turn the cache over by the bytes they take, not only by their number: however
// many distinct lines are shaped, what is kept stays under twice the bound.
TEST(TextSystemCache, KeepsShapedLinesWithinItsBytes) {
  constexpr size_t kBytes = 64 * 1024;
  auto made = TextSystem::create(TextSystem::Options{.system_fonts = false, .line_cache_bytes = kBytes});
  ASSERT_TRUE(made.has_value()) << made.error().message();
  TextSystem& ts = **made;
  std::vector<std::span<const uint8_t>> files;
  for (const BundledFont& f : bundled_fonts()) files.push_back(f.bytes);
  ASSERT_TRUE(ts.add_fonts(files).has_value());
  const FontRun run{0, ts.font_id(Font{"Geist"})};
  size_t most = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = "line " + std::to_string(i) + " " + std::string(150, 'x');
    FontRun r = run;
    r.len = text.size();
    (void)ts.shared_line(text, 13, std::span<const FontRun>(&r, 1));
    most = std::max(most, ts.cached_line_bytes());
  }
  EXPECT_GT(most, kBytes / 2) << "lines were kept";
  EXPECT_LT(most, 2 * kBytes + 8 * 1024) << "within two generations of the bound, and one line";
  // A line shaped just now is still kept.
  const uint64_t shaped = ts.lines_shaped();
  const std::string last = "line 2999 " + std::string(150, 'x');
  FontRun r = run;
  r.len = last.size();
  (void)ts.shared_line(last, 13, std::span<const FontRun>(&r, 1));
  EXPECT_EQ(ts.lines_shaped(), shaped);
}

// A small cache turns over many times, and each new line is shaped into the storage of lines
// it dropped: every line must come out as a text system that never drops a line shapes it,
// lines still held elsewhere are never written again, and the storage kept for reuse stays in
// its share of the bound.
TEST(TextSystemCache, LinesShapedIntoDroppedLinesStorageAreThoseShapedAfresh) {
  constexpr size_t kBytes = 16 * 1024;
  auto open_system = [](size_t bytes) {
    auto made = TextSystem::create(TextSystem::Options{.system_fonts = false, .line_cache_bytes = bytes});
    EXPECT_TRUE(made.has_value());
    std::vector<std::span<const uint8_t>> files;
    for (const BundledFont& f : bundled_fonts()) files.push_back(f.bytes);
    EXPECT_TRUE((*made)->add_fonts(files).has_value());
    return std::move(*made);
  };
  std::unique_ptr<TextSystem> small = open_system(kBytes);
  std::unique_ptr<TextSystem> fresh = open_system(size_t{1} << 30);
  const Font sans{"Geist"}, mono{"Geist Mono"};
  const FontId sans_id = small->font_id(sans), mono_id = small->font_id(mono);
  ASSERT_EQ(fresh->font_id(sans), sans_id);
  ASSERT_EQ(fresh->font_id(mono), mono_id);

  // Lines of many lengths, plain, kerned, accented, right to left and in two fonts, so that
  // storage of one kind and length is handed to another.
  const std::vector<std::string> kinds = {
      "Fix the reader", "AVATAR Tower WAVY ", "caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu ",
      "shalom \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ok ", "office affine fjord ", "1234567890 ",
  };
  struct Shaped {
    std::string text;
    std::vector<FontRun> runs;
    std::shared_ptr<const LineLayout> layout;
  };
  auto make = [&](int i) {
    Shaped s;
    s.text = kinds[i % kinds.size()] + std::to_string(i) + std::string(static_cast<size_t>(i * 7 % 140), 'x');
    const size_t split = i % 3 == 0 ? s.text.size() / 2 : s.text.size();
    s.runs.push_back({split, sans_id});
    if (split < s.text.size()) s.runs.push_back({s.text.size() - split, mono_id});
    s.layout = small->shared_line(s.text, 13, s.runs);
    return s;
  };
  auto expect_as_fresh = [&](const Shaped& s) {
    const LineLayout want = fresh->layout_line(s.text, 13, s.runs);
    const LineLayout& got = *s.layout;
    EXPECT_EQ(got.len, want.len);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.ascent, want.ascent);
    ASSERT_EQ(got.runs.size(), want.runs.size());
    for (size_t r = 0; r < want.runs.size(); ++r) {
      EXPECT_EQ(got.runs[r].font, want.runs[r].font);
      ASSERT_EQ(got.runs[r].glyphs.size(), want.runs[r].glyphs.size()) << "run " << r;
      for (size_t g = 0; g < want.runs[r].glyphs.size(); ++g) {
        const ShapedGlyph& a = got.runs[r].glyphs[g];
        const ShapedGlyph& b = want.runs[r].glyphs[g];
        EXPECT_TRUE(a.id == b.id && a.x == b.x && a.index == b.index) << "run " << r << " glyph " << g;
      }
    }
    ASSERT_EQ(got.carets.size(), want.carets.size());
    for (size_t c = 0; c < want.carets.size(); ++c) {
      EXPECT_TRUE(got.carets[c].index == want.carets[c].index && got.carets[c].x == want.carets[c].x) << "caret " << c;
    }
  };

  std::vector<Shaped> held;  // every 50th line stays held all along
  size_t most_spare = 0, most_kept = 0;
  for (int i = 0; i < 2000; ++i) {
    Shaped s = make(i);
    SCOPED_TRACE(s.text);
    expect_as_fresh(s);
    if (::testing::Test::HasFailure()) return;
    if (i % 50 == 0) held.push_back(std::move(s));
    most_spare = std::max(most_spare, small->spare_bytes());
    most_kept = std::max(most_kept, small->cached_line_bytes());
  }
  EXPECT_GT(most_spare, 0u) << "dropped lines' storage was kept for reuse";
  EXPECT_LE(most_spare, kBytes / 4);
  EXPECT_LT(most_kept, 2 * kBytes + 8 * 1024) << "within two generations of the bound, and a line of each";
  for (const Shaped& s : held) {
    SCOPED_TRACE(s.text);
    expect_as_fresh(s);
  }
}

// Of a one-line text no wider than it can be seen, only a start that covers that width is
// shaped; its glyphs are those of the whole text's start. Texts that may run right to left,
// that cannot be cut after a space, or that fit anyway are shaped whole.
TEST_F(TextSystemWithBundledFonts, ALineIsShapedOnlyAsFarAsItCanBeSeen) {
  struct Case {
    const char* name;
    std::string text;
    bool cut;
  };
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  const Case cases[] = {
      {"words", words, true},
      {"fits", "a short summary", false},
      {"one long word", std::string(300, 'w'), false},
      {"right to left", words + "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false},
      {"a mark after every space", [] {
         std::string t;
         for (int i = 0; i < 40; ++i) t += "word \xCC\x81";
         return t;
       }(), false},
  };
  const float visible = 120;
  const float size = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTextSystem window(ts());
    TextRun run = run_of(c.text.size());
    auto whole = window.shape(SharedString(c.text), size, std::span<const TextRun>(&run, 1), std::nullopt);
    auto start = window.shape(SharedString(c.text), size, std::span<const TextRun>(&run, 1), std::nullopt,
                              Truncate::None, 0, visible);
    EXPECT_EQ(start->prefix, c.cut);
    ASSERT_EQ(start->lines.size(), 1u);
    if (!c.cut) {
      EXPECT_EQ(start->text.view(), c.text);
      EXPECT_EQ(start->width(), whole->width());
      continue;
    }
    EXPECT_LT(start->text.size(), c.text.size() / 2);
    EXPECT_EQ(c.text.rfind(start->text.view(), 0), 0u) << "a start of the text";
    EXPECT_GE(start->width(), visible + size) << "covering what can be seen, and the edge's overhang";
    ASSERT_EQ(start->runs.size(), 1u);
    EXPECT_EQ(start->runs[0].len, start->text.size());
    // Glyph for glyph, the start is the whole text's start.
    std::vector<ShapedGlyph> a, b;
    for (const ShapedRun& r : start->lines[0].layout().runs) a.insert(a.end(), r.glyphs.begin(), r.glyphs.end());
    for (const ShapedRun& r : whole->lines[0].layout().runs)
      for (const ShapedGlyph& g : r.glyphs)
        if (g.index < start->text.size()) b.push_back(g);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id, b[i].id) << i;
      EXPECT_EQ(a[i].x, b[i].x) << i;
      EXPECT_EQ(a[i].index, b[i].index) << i;
    }
  }
}

TEST_F(TextSystemWithBundledFonts, RasterisesGrayscaleSubpixelAndColourGlyphs) {
  FontId font = geist();
  GlyphId a = *ts().glyph_for_char(font, 'A');
  auto at0 = ts().rasterize(font, a, 16, 0);
  auto at_half = ts().rasterize(font, a, 16, 0.5f);
  ASSERT_TRUE(at0 && at_half);
  EXPECT_FALSE(at0->color);
  EXPECT_GT(at0->height, 8u);
  EXPECT_LE(at0->height, 16u);
  EXPECT_EQ(at0->pixels.size(), size_t{at0->width} * at0->height);
  EXPECT_TRUE(std::any_of(at0->pixels.begin(), at0->pixels.end(), [](uint8_t v) { return v > 0 && v < 255; }))
      << "edges are antialiased";
  EXPECT_NE(at0->pixels, at_half->pixels) << "a sub-pixel offset moves the coverage";
  EXPECT_FALSE(ts().rasterize(font, *ts().glyph_for_char(font, ' '), 16, 0).has_value());

  LineLayout emoji = line("\xF0\x9F\x98\x80", font);
  ASSERT_EQ(emoji.runs.size(), 1u);
  auto img = ts().rasterize(emoji.runs[0].font, emoji.runs[0].glyphs[0].id, 20, 0);
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(img->color);
  EXPECT_NEAR(static_cast<float>(img->height), 20, 5);
  EXPECT_EQ(img->pixels.size(), size_t{img->width} * img->height * 4);
}

TEST_F(TextSystemWithBundledFonts, WrapsAtLineBreaksWithinTheWidth) {
  WindowTextSystem window(ts());
  struct Case {
    const char* text;
    float width;
    const char* rows;  // the rows joined with '|'
  };
  // Widths are in pixels at 16 px Geist; each case leaves a clear margin to its rows.
  for (const Case& c : {
           Case{"the quick brown fox", 90, "the quick |brown fox"},
           Case{"src/frame/text/unicode.cpp", 90, "src/frame/|text/|unicode.cpp"},
           Case{"well-known words", 80, "well-|known |words"},
           Case{"fits on one row", 400, "fits on one row"},
           Case{"abcdefghijklmnop", 60, "abcdefg|hijklmn|op"},
       }) {
    SCOPED_TRACE(c.text);
    TextRun run = run_of(std::string_view(c.text).size());
    auto shaped = window.shape(SharedString(std::string_view(c.text)), 16, std::span<const TextRun>(&run, 1), c.width);
    ASSERT_EQ(shaped->lines.size(), 1u);
    const WrappedLine& line = shaped->lines[0];
    std::string rows;
    size_t start = 0;
    for (uint32_t b : line.wrap_boundaries()) {
      rows += std::string(c.text + start, c.text + b) + "|";
      start = b;
    }
    rows += std::string(c.text + start);
    EXPECT_EQ(rows, c.rows);
    EXPECT_LE(line.width(), c.width);
  }
}

TEST_F(TextSystemWithBundledFonts, TruncatesAtTheStartMiddleOrEndToFitTheWidth) {
  WindowTextSystem window(ts());
  std::string text = "refs/remotes/origin/feature/very-long-branch-name";
  TextRun run = run_of(text.size());
  struct Case {
    Truncate where;
    bool keeps_head;
    bool keeps_tail;
  };
  for (const Case& c : {Case{Truncate::End, true, false}, Case{Truncate::Start, false, true},
                        Case{Truncate::Middle, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.where));
    auto shaped = window.shape(SharedString(text), 16, std::span<const TextRun>(&run, 1), std::nullopt, c.where, 150);
    std::string_view shown = shaped->text.view();
    size_t ellipsis = shown.find("\xE2\x80\xA6");
    ASSERT_NE(ellipsis, std::string_view::npos) << shown;
    EXPECT_LE(shaped->width(), 150.0f);
    EXPECT_GT(shaped->width(), 120.0f) << "the cut keeps what fits: " << shown;
    std::string_view head = shown.substr(0, ellipsis), tail = shown.substr(ellipsis + 3);
    EXPECT_EQ(!head.empty(), c.keeps_head) << shown;
    EXPECT_EQ(!tail.empty(), c.keeps_tail) << shown;
    EXPECT_EQ(text.rfind(head, 0), 0u) << shown;
    EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << shown;
  }
  auto fits = window.shape(SharedString("short"), 16, std::span<const TextRun>(&run, 1), std::nullopt, Truncate::End, 150);
  EXPECT_EQ(fits->text.view(), "short") << "text that fits is not cut";
}

// Every text of `texts` laid out in `font` is what HarfBuzz gives for the font file `file`
// shaped directly: the same glyphs, clusters and positions.
void expect_laid_out_as_harfbuzz_shapes(TextSystem& ts, const char* file, const Font& font,
                                       const std::vector<std::string>& texts) {
  SCOPED_TRACE(file);
  const FontId id = ts.font_id(font);
  const std::span<const uint8_t> bytes = bundled_font(file);
  std::unique_ptr<hb_blob_t, void (*)(hb_blob_t*)> blob(
      hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr),
      hb_blob_destroy);
  std::unique_ptr<hb_face_t, void (*)(hb_face_t*)> face(hb_face_create(blob.get(), 0), hb_face_destroy);
  std::unique_ptr<hb_font_t, void (*)(hb_font_t*)> hb(hb_font_create(face.get()), hb_font_destroy);
  const auto upem = static_cast<int>(hb_face_get_upem(face.get()));
  hb_font_set_scale(hb.get(), upem, upem);
  std::vector<hb_feature_t> features;
  for (uint8_t i = 0; i < font.features.count; ++i) {
    const auto& t = font.features.tags[i];
    features.push_back({HB_TAG(t[0], t[1], t[2], t[3]), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> buffer(hb_buffer_create(), hb_buffer_destroy);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    hb_buffer_clear_contents(buffer.get());
    hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(hb.get(), buffer.get(), features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
    const float scale = 12.0f / static_cast<float>(upem);
    FontRun run{text.size(), id};
    const LineLayout l = ts.layout_line(text, 12, std::span<const FontRun>(&run, 1));
    ASSERT_EQ(l.runs.size(), 1u);
    ASSERT_EQ(l.runs[0].glyphs.size(), count);
    float pen = 0;
    for (unsigned i = 0; i < count; ++i) {
      const ShapedGlyph& g = l.runs[0].glyphs[i];
      EXPECT_EQ(g.id, info[i].codepoint) << "glyph " << i;
      EXPECT_EQ(g.index, info[i].cluster) << "glyph " << i;
      EXPECT_EQ(g.x, pen + static_cast<float>(pos[i].x_offset) * scale) << "glyph " << i;
      pen += static_cast<float>(pos[i].x_advance) * scale;
    }
    EXPECT_EQ(l.width, pen);
  }
}

// Every printable ASCII character, and random printable ASCII lines.
std::vector<std::string> ascii_texts(unsigned seed) {
  std::vector<std::string> texts;
  std::string every;
  for (char c = 0x20; c < 0x7F; ++c) every += c;
  texts.push_back(every);
  std::mt19937 random(seed);
  for (int i = 0; i < 2000; ++i) {
    std::string text(1 + random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(0x20 + random() % 95);
    texts.push_back(std::move(text));
  }
  return texts;
}

TEST_F(TextSystemWithBundledFonts, PrintableAsciiLaidOutFromAdvancesIsWhatHarfBuzzShapes) {
  Font mono{"Geist Mono"};
  Font mono_medium{"Geist Mono", FontWeight::Medium};
  Font mono_tabular{"Geist Mono"};
  mono_tabular.features.add("tnum");
  // Geist kerns and substitutes letters, so its lines never come from advances alone.
  EXPECT_FALSE(ts().shapes_ascii_directly(geist()));

  std::vector<std::string> texts = ascii_texts(7);
  for (const char* code : {"static CHANGED_IN_1222: f64 = 0.908708 * 2.0;", "if (a != b && c >= 1/2) { x->y = \"fi\"; }",
                           "1234", "  ", "i\xCC\x88 -> na\xC3\xAFve", "\tindented"})
    texts.emplace_back(code);
  for (const auto& [file, font] : {std::pair{"GeistMono-Regular.ttf", mono}, std::pair{"GeistMono-Medium.ttf", mono_medium},
                                   std::pair{"GeistMono-Regular.ttf", mono_tabular}}) {
    ASSERT_TRUE(ts().shapes_ascii_directly(ts().font_id(font))) << file << ": Geist Mono changes no ASCII glyph";
    expect_laid_out_as_harfbuzz_shapes(ts(), file, font, texts);
  }
}

// Random lines thick with the letters of ligatures, kerned pairs and spaces, so that
// ligatures fall next to each other, at the ends and beside kerned neighbours.
std::vector<std::string> ligature_texts(unsigned seed) {
  static constexpr std::string_view kLetters = "fffiltt-<>  AVTo.y,1";
  std::vector<std::string> texts;
  std::mt19937 random(seed);
  for (int i = 0; i < 2000; ++i) {
    std::string text(1 + random() % 24, ' ');
    for (char& c : text) c = kLetters[random() % kLetters.size()];
    texts.push_back(std::move(text));
  }
  return texts;
}

TEST_F(TextSystemWithBundledFonts, KernedAsciiLaidOutFromAdvancesAndPairsIsWhatHarfBuzzShapes) {
  std::vector<std::string> texts = ascii_texts(11);
  for (std::string& text : ligature_texts(5)) texts.push_back(std::move(text));
  for (const char* text : {
           // Kerned pairs, also at the ends of a line and beside spaces.
           "AV To Ty Te Wa Yo LT P. F, r. y, \"A\" 'T' (J) [j] {f}", "AVAVAV", "T", "To", " T o ",
           // The letters of the ligatures, and text that holds them.
           "fix the ffi and fl files", "settings", "attr", "a->b <-> c <- d --> e", "f t - <", "f-t", "-", "<",
           "Merge branch 'ps/odb-drop-whence' into ps/odb-for-each-object-filter", "ff", "fi", "Tfi", "fiT", "Tff.",
           "tttt", "fffff", "f fi f", "To fit, diff the little buffer -> AV",
           // Digits and signs alone are shaped in another script than text with letters.
           "2024-01-02 12:34", "1/2", "+3 -4", "(#123)", "1.0.0", "--", "...", "7/11 -> 8",
           // What does not stay ASCII goes through HarfBuzz as before.
           "na\xC3\xAFve caf\xC3\xA9", "To \xE2\x80\x94 AV", "\tTo", "fi\xEF\xAC\x81"})
    texts.emplace_back(text);
  Font italic{"Geist"};
  italic.style = FontStyle::Italic;
  Font tabular{"Geist"};
  tabular.features.add("tnum");
  struct Case {
    const char* file;
    Font font;
    bool kerned;  // whether ASCII lines skip HarfBuzz
  };
  for (const Case& c : {Case{"Geist-Regular.ttf", Font{"Geist"}, true},
                        Case{"Geist-Medium.ttf", Font{"Geist", FontWeight::Medium}, true},
                        Case{"Geist-SemiBold.ttf", Font{"Geist", FontWeight::Semibold}, true},
                        Case{"Geist-Bold.ttf", Font{"Geist", FontWeight::Bold}, true}, Case{"Geist-Italic.ttf", italic, true},
                        // Tabular figures substitute the digits: such lines are all shaped.
                        Case{"Geist-Regular.ttf", tabular, false}}) {
    EXPECT_EQ(ts().shapes_ascii_from_kerning(ts().font_id(c.font)), c.kerned) << c.file;
    expect_laid_out_as_harfbuzz_shapes(ts(), c.file, c.font, texts);
  }
}

TEST_F(TextSystemWithBundledFonts, WrappedPositionsRoundTrip) {
  WindowTextSystem window(ts());
  std::string text = "na\xC3\xAFve cafe\xCC\x81 text \xF0\x9F\x98\x80 wraps over rows";
  TextRun run = run_of(text.size());
  auto shaped = window.shape(SharedString(text), 16, std::span<const TextRun>(&run, 1), 70.0f);
  const WrappedLine& line = shaped->lines[0];
  ASSERT_GE(line.row_count(), 3u);
  for (size_t i : boundaries(line.layout())) {
    auto p = line.position_for_index(i, 20);
    ASSERT_TRUE(p.has_value());
    // A row's first offset also ends the row before; asking at the row start gives it back.
    EXPECT_EQ(line.closest_index_for_position({p->x + 0.01f, p->y + 10}, 20), i) << "byte " << i;
  }
}

}  // namespace
}  // namespace frame::fonts
