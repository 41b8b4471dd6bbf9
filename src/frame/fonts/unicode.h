#pragma once

// The Unicode facilities the text system needs, over UTF-8 text with byte offsets: grapheme
// clusters, line-break opportunities and bidirectional runs (ICU).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct UBreakIterator UBreakIterator;

namespace frame::fonts {

// One run of a line in one direction, as a byte range; runs are listed in visual order.
struct BidiRun {
  uint32_t start = 0;
  uint32_t end = 0;
  bool rtl = false;
};

class Unicode {
 public:
  Unicode();
  ~Unicode();
  Unicode(const Unicode&) = delete;
  Unicode& operator=(const Unicode&) = delete;

  // Byte offsets where grapheme clusters begin, 0 included, the end excluded.
  void graphemes(std::string_view text, std::vector<uint32_t>& out);
  // Byte offsets where a line may be broken (a row may begin there), 0 and the end excluded.
  void line_breaks(std::string_view text, std::vector<uint32_t>& out);

 private:
  UBreakIterator* characters_ = nullptr;
  UBreakIterator* lines_ = nullptr;
};

// Whether `text` holds a character of a right-to-left script (a quick test before `bidi_runs`).
bool may_hold_rtl(std::string_view text);
struct BidiLine {
  bool rtl = false;  // the paragraph's direction
  std::vector<BidiRun> runs;  // in visual order
};
// The directional runs of one paragraph of text whose direction is taken from its first
// strong character (left-to-right when there is none).
BidiLine bidi_runs(std::string_view text);

// Whether the character asks for emoji presentation by default.
bool is_emoji_presentation(char32_t c);
// Whether the character is a letter or a number: the Alphabetic property, or one of the
// numeric general categories (Nd, Nl, No).
bool is_alphanumeric(char32_t c);
// The full Unicode case mappings of UTF-8 text, in no particular language ("ß" gives "SS").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// Characters that change how their neighbours are drawn but need no glyph of their own font
// (joiners, variation selectors).
bool is_format_char(char32_t c);

}  // namespace frame::fonts
