/*
 * Tests font registration against the real text system and against a scripted one whose refusal
 * and family table are set for each case. The scripted one records the files it accepts and the
 * families it is asked for, which pins the order of the lookups and the point where they stop. A
 * text system is handed to the platform by address before registration runs, so it must outlive
 * the app.
 */
#include "zorv_ui/fonts.h"

#include <gtest/gtest.h>

#include <map>

#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"

namespace zorv_ui {
namespace {

// A text system that accepts or refuses fonts and resolves families from a table (anything
// else is the fallback font, 0), recording what it was asked.
class ScriptedTextSystem final : public frame::PlatformTextSystem {
 public:
  // When set, add_fonts fails with this message and records no files.
  std::optional<std::string> refuse;
  // The transparent comparator lets font_id search with a string view, without building a string.
  std::map<std::string, frame::FontId, std::less<>> families;
  // The byte size of each accepted file, in the order given.
  std::vector<size_t> added;
  // Every family looked up, found or not, in call order.
  std::vector<std::string> asked;

  std::expected<void, frame::TextSystemError> add_fonts(std::span<const std::span<const uint8_t>> fonts) override {
    if (refuse) return std::unexpected(frame::TextSystemError{*refuse});
    for (auto f : fonts) added.push_back(f.size());
    return {};
  }
  frame::FontId font_id(const frame::Font& font) override {
    asked.push_back(font.family.str());
    auto it = families.find(font.family.view());
    return it == families.end() ? 0 : it->second;
  }
  frame::FontMetrics metrics(frame::FontId) override { return {}; }
  std::optional<frame::GlyphId> glyph_for_char(frame::FontId, char32_t) override { return std::nullopt; }
  float advance(frame::FontId, float, frame::GlyphId) override { return 0; }
  frame::LineLayout layout_line(std::string_view, float, std::span<const frame::FontRun>) override { return {}; }
};

TEST(Fonts, TheKitFontsRegisterWithTheRealTextSystem) {
  // Without system fonts, a family that resolves must come from the bundled files and not from the
  // machine.
  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  ASSERT_TRUE(shaper.has_value());
  frame::headless::TestApp t;
  t.platform().set_text_system(shaper->get());
  ASSERT_TRUE(register_fonts(t.app()).has_value());
  frame::fonts::TextSystem& ts = **shaper;
  for (auto [family, weight] : {std::pair{"Geist", frame::FontWeight::Normal},
                                {"Geist", frame::FontWeight::Semibold},
                                {"Geist", frame::FontWeight::Bold},
                                {"Geist Mono", frame::FontWeight::Medium}}) {
    frame::FontId id = ts.font_id(frame::Font(frame::SharedString(std::string_view(family)), weight));
    EXPECT_NE(id, 0u) << family;
    // A nonzero id could still belong to some other face, so the family behind it is checked too.
    EXPECT_EQ(ts.family_name(id), family);
  }
  EXPECT_NE(ts.font_id(frame::Font("Geist")), ts.font_id(frame::Font("Geist", frame::FontWeight::Bold)))
      << "each weight has its own face";
}

TEST(Fonts, FailuresNameTheirCause) {
  struct Case {
    std::optional<std::string> refuse;
    std::map<std::string, frame::FontId, std::less<>> families;
    std::string message;
    std::string debug;
    std::vector<std::string> asked;
  };
  // A refusal ends registration before any lookup, so nothing is asked. With an empty table the
  // probe family and Geist both give 0, and Geist is reported. With Geist at 4 the check moves on
  // to Geist Mono, which gives 0. In the last case all three names give 4: a family counts as
  // missing when it equals the fallback, whatever the id.
  const std::vector<Case> cases{
      {"font 3 of 6 could not be read: bad",
       {},
       "could not register the bundled fonts: font 3 of 6 could not be read: bad",
       "Fonts { reason: \"font 3 of 6 could not be read: bad\" }",
       {}},
      {std::nullopt,
       {},
       "the bundled font family \"Geist\" is not available after registering it",
       "MissingFamily { family: \"Geist\" }",
       {"Zorv No Such Family", "Geist"}},
      {std::nullopt,
       {{"Geist", 4}},
       "the bundled font family \"Geist Mono\" is not available after registering it",
       "MissingFamily { family: \"Geist Mono\" }",
       {"Zorv No Such Family", "Geist", "Geist Mono"}},
      {std::nullopt,
       {{"Geist", 4}, {"Geist Mono", 4}, {"Zorv No Such Family", 4}},
       "the bundled font family \"Geist\" is not available after registering it",
       "MissingFamily { family: \"Geist\" }",
       {"Zorv No Such Family", "Geist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Declared before the app so that it is destroyed after it.
    ScriptedTextSystem text;
    text.refuse = c.refuse;
    text.families = c.families;
    frame::headless::TestApp t;
    t.platform().set_text_system(&text);
    auto result = register_fonts(t.app());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(result.error().debug(), c.debug);
    EXPECT_EQ(text.asked, c.asked);
  }
  ScriptedTextSystem ok;
  // Both ids differ from the 0 that the probe family gets, so registration succeeds.
  ok.families = {{"Geist", 1}, {"Geist Mono", 2}};
  frame::headless::TestApp t;
  t.platform().set_text_system(&ok);
  EXPECT_TRUE(register_fonts(t.app()).has_value());
  EXPECT_EQ(ok.added.size(), 6u) << "six files in one call";
  // An empty or badly truncated file would show up here as a small size.
  for (size_t size : ok.added) EXPECT_GT(size, 10000u);
}

}  // namespace
}  // namespace zorv_ui
