/*
 * Answers questions about UTF-8 text through ICU: where clusters and line breaks begin, which way
 * runs read, what class a character has and how it changes case. Results that name a place are
 * byte offsets, so text that passes through UTF-16 for the bidi step is mapped back. The break
 * iterators live as long as their Unicode object and get a new text on each call, while the bidi
 * and case objects are made per call. Failing to open an iterator or case map panics, whereas a
 * text that ICU refuses gives a plain fallback.
 */
#include "frame/fonts/unicode.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "zorv_base/panic.h"
#include "zorv_base/utf8.h"

namespace frame::fonts {

namespace {

UBreakIterator* open_iterator(UBreakIteratorType type) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(type, "", nullptr, 0, &status);
  if (U_FAILURE(status)) zorv_base::panic(std::string("the ICU break iterator could not open: ") + u_errorName(status));
  return it;
}

// Points the iterator at the text and gathers its boundaries. The output is cleared first, so
// empty text or an ICU failure leaves it empty rather than holding the last call's offsets.
void collect(UBreakIterator* it, std::string_view text, bool with_start, std::vector<uint32_t>& out) {
  out.clear();
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  ubrk_setUText(it, ut, &status);
  if (U_SUCCESS(status)) {
    // On UTF-8 text the iterator answers in byte offsets.
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
      auto at = static_cast<uint32_t>(b);
      // The last boundary ICU reports is the end of the text, where nothing begins.
      if (at >= text.size()) break;
      if (at == 0 && !with_start) continue;
      out.push_back(at);
    }
  }
  utext_close(ut);
}

}  // namespace

// An ICU iterator holds its text and position, so one object must not serve two threads at once.
Unicode::Unicode() : characters_(open_iterator(UBRK_CHARACTER)), lines_(open_iterator(UBRK_LINE)) {}

Unicode::~Unicode() {
  ubrk_close(characters_);
  ubrk_close(lines_);
}

void Unicode::graphemes(std::string_view text, std::vector<uint32_t>& out) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII has neither marks nor joiners: every character is a cluster, only CR LF is one.
    out.clear();
    // For "a\r\nb" this gives 0, 1 and 3: the LF at 2 belongs to the CR before it.
    for (size_t i = 0; i < text.size(); ++i)
      if (i == 0 || text[i] != '\n' || text[i - 1] != '\r') out.push_back(static_cast<uint32_t>(i));
    return;
  }
  collect(characters_, text, true, out);
}

void Unicode::line_breaks(std::string_view text, std::vector<uint32_t>& out) { collect(lines_, text, false, out); }

// True is only a hint: Chinese text and emoji also have lead bytes from 0xD6 up. False is certain
// for well-formed text.
bool may_hold_rtl(std::string_view text) {
  // Hebrew begins at U+0590, whose UTF-8 lead byte is 0xD6; everything below is left-to-right.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0xD6) return true;
  return false;
}

BidiLine bidi_runs(std::string_view text) {
  // ICU works in UTF-16: keep the byte offset of every UTF-16 unit.
  std::vector<UChar> units;
  std::vector<uint32_t> byte_at;
  units.reserve(text.size());
  byte_at.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    auto start = static_cast<uint32_t>(i);
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(text, i);
    char32_t c = ch.code;
    i += ch.size;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
      units.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      byte_at.push_back(start);
      byte_at.push_back(start);
    } else {
      units.push_back(static_cast<UChar>(c));
      byte_at.push_back(start);
    }
  }
  // A run may stop after the last unit, so its end needs an entry too. For "a" and a Hebrew letter
  // the table is 0, 1, 3, and the second run becomes bytes 1 to 3.
  byte_at.push_back(static_cast<uint32_t>(text.size()));
  BidiLine line;
  if (units.empty()) return line;

  UErrorCode status = U_ZERO_ERROR;
  // ICU keeps a pointer to the units instead of copying them, so they must outlive this object and
  // stay unchanged.
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
  ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
  int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  // On failure the whole text becomes one left-to-right run, so no byte is lost to the caller.
  if (U_FAILURE(status) || count <= 0) return {false, {BidiRun{0, static_cast<uint32_t>(text.size()), false}}};
  // Odd embedding levels are right-to-left, even ones left-to-right.
  line.rtl = (ubidi_getParaLevel(bidi.get()) & 1) != 0;
  for (int32_t r = 0; r < count; ++r) {
    int32_t start = 0, length = 0;
    UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), r, &start, &length);
    line.runs.push_back(
        {byte_at[static_cast<size_t>(start)], byte_at[static_cast<size_t>(start + length)], dir == UBIDI_RTL});
  }
  return line;
}

bool is_emoji_presentation(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION); }

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, CaseFn fn) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) zorv_base::panic(std::string("the ICU case map could not open: ") + u_errorName(status));
  auto size = static_cast<int32_t>(text.size());
  std::string out(text.size() + 8, '\0');
  int32_t needed = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(), size, &status);
  // On overflow ICU still returns the full length, which sizes the second try. Ten U+0149 take 20
  // bytes, but their capitals take 30, more than the 28 offered.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(needed), '\0');
    // The buffer has no room for a terminating zero; ICU reports that as a warning, which
    // U_FAILURE does not count.
    needed = fn(map.get(), out.data(), needed, text.data(), size, &status);
  }
  // Should ICU refuse the text, it keeps its case.
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(needed));
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }
std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

bool is_format_char(char32_t c) {
  // Variation selectors are nonspacing marks to ICU, not format characters, so their ranges are
  // tested by number.
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

}  // namespace frame::fonts
