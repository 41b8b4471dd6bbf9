#include "zorv_app/profiles/chooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/div.h"
#include "frame/fonts/unicode.h"
#include "frame/headless/headless.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::profiles {
namespace {

// However narrow the place it shows in, the notice never breaks its command over two rows:
// neither by the Unicode line-break rules the program's text system follows, nor by the
// framework's wrapping at any width that holds the command.
TEST(ChooserNotice, ItsCommandIsNeverBrokenInside) {
  const std::string notice =
      chooser_failed_notice(frame::DesktopError{frame::DesktopError::Kind::NoPortal, "FileChooser"});
  const std::string command = unbroken_command("zorv <folder>");
  EXPECT_EQ(command, "zorv\u00A0<folder>") << "it reads as the command";
  const size_t at = notice.find(command);
  ASSERT_NE(at, std::string::npos) << notice;
  ASSERT_EQ(at + command.size(), notice.size()) << "the command ends the notice";

  frame::fonts::Unicode unicode;
  std::vector<uint32_t> breaks;
  unicode.line_breaks(notice, breaks);
  for (uint32_t b : breaks) EXPECT_FALSE(b > at && b < at + command.size()) << "a break at byte " << b;

  // The headless text system gives each character 8 px and a glyph of its own code point.
  std::u32string wanted;
  for (size_t i = 0; i < command.size();) {
    const zorv_base::Utf8Char ch = zorv_base::decode_utf8(command, i);
    wanted += ch.code;
    i += ch.size;
  }
  zorv_ui::testing::KitApp kit;
  float width = 0;
  auto window = kit.t.open_view({700, 600}, [&](frame::Window&, frame::App& app) {
    return frame::div().w(frame::px(width)).child(chooser_notice(notice, app));
  });
  // The alert mark and the gap take 23 px beside the text.
  for (width = 23 + 8 * static_cast<float>(wanted.size()); width <= 640; width += 4) {
    SCOPED_TRACE(width);
    window.draw();
    const auto glyphs = window.scene().glyphs();
    ASSERT_GE(glyphs.size(), wanted.size());
    const size_t first = glyphs.size() - wanted.size();
    for (size_t i = 0; i < wanted.size(); ++i) {
      ASSERT_EQ(glyphs[first + i].glyph, static_cast<frame::GlyphId>(wanted[i]));
      EXPECT_EQ(glyphs[first + i].origin.y, glyphs[first].origin.y) << "the command on one row";
    }
  }
}

}  // namespace
}  // namespace zorv_app::profiles
