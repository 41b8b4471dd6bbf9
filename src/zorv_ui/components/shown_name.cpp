/*
 * Turns text into a form in which hidden controls are visible as escapes. Each shown_ function
 * first scans with any_hidden and only builds a new string through escaped when the scan finds
 * something, so ordinary text costs one pass. The scan and the rebuild share is_hidden_control and
 * the keep_line_feeds flag, and both must get the same flag value or they would disagree about
 * line feeds.
 */
#include "zorv_ui/components/shown_name.h"

#include <fmt/format.h>

#include "zorv_base/utf8.h"

namespace zorv_ui::components {

namespace {

// Bytes that can begin a hidden control; any other text is drawn as it is.
bool may_hide(unsigned char b) { return b < 0x20 || b == 0x7F || b == 0xC2 || b == 0xD8 || b == 0xE2; }

// The byte filter skips most decoding. Stepping one byte at a time is sound because UTF-8
// continuation bytes lie in 0x80 to 0xBF and never pass may_hide. A new hidden character needs its
// lead byte there too, or this scan misses it.
bool any_hidden(std::string_view text, bool keep_line_feeds) {
  for (size_t at = 0; at < text.size(); ++at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (!may_hide(b) || (keep_line_feeds && b == '\n')) continue;
    if (is_hidden_control(zorv_base::decode_utf8(text, at).code)) return true;
  }
  return false;
}

std::string escaped(std::string_view text, bool keep_line_feeds) {
  std::string out;
  // An escape takes six bytes, so one replaced line feed adds five and fits the spare eight.
  out.reserve(text.size() + 8);
  for (size_t at = 0; at < text.size();) {
    const zorv_base::Utf8Char ch = zorv_base::decode_utf8(text, at);
    const bool hidden = is_hidden_control(ch.code) && !(keep_line_feeds && ch.code == U'\n');
    if (hidden)
      out += escape_of(ch.code);
    else
      out.append(text.substr(at, ch.size));
    // Copies the source bytes instead of encoding the code again, so malformed input such as a
    // lone 0xFF comes out unchanged.
    at += ch.size;
  }
  return out;
}

}  // namespace

bool is_bidi_control(char32_t c) {
  switch (c) {
    case 0x061C:  // Arabic letter mark
    case 0x200E:  // left-to-right mark
    case 0x200F:  // right-to-left mark
      return true;
    default:
      return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  }
}

bool is_hidden_control(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The line and paragraph separators would split a row.
  return c == 0x2028 || c == 0x2029 || is_bidi_control(c);
}

std::string escape_of(char32_t c) { return fmt::format("\\u{:04X}", static_cast<uint32_t>(c)); }

std::string shown_name(std::string_view name) {
  if (!any_hidden(name, false)) return std::string(name);
  return escaped(name, false);
}

frame::SharedString shown_label(const frame::SharedString& name) {
  if (!any_hidden(name.view(), false)) return name;
  return frame::SharedString(escaped(name.view(), false));
}

frame::SharedString shown_lines(const frame::SharedString& text) {
  if (!any_hidden(text.view(), true)) return text;
  return frame::SharedString(escaped(text.view(), true));
}

}  // namespace zorv_ui::components
