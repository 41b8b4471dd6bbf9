/*
 * Turns raw terminal bytes into lines of plain text with colour and bold spans, and can write such
 * lines back as compact terminal text. Bytes enter through `feed`, which holds back a split
 * character and passes the rest to a state machine that strips escape sequences. Style sequences
 * change the current style, which outlives line ends, while text and spans are reset for each
 * line. `finish` must follow the last piece, or a line without a line feed stays pending. The tail
 * class keeps the newest lines from such a cleaner and encodes them on request.
 */
#include "zorv_app/commit_box/terminal_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "zorv_base/utf8.h"
#include "zorv_base/utf8_stream.h"

namespace zorv_app::commit_box {
namespace terminal_output {
namespace {

// Gives palette entries 0 to 15 the same classes that `apply_sgr` gives codes 30 to 37 and 90 to
// 97.
constexpr std::array<OutputColor, 16> kBasic = {
    OutputColor::Dim,  OutputColor::Red,  OutputColor::Green, OutputColor::Yellow, OutputColor::Blue, OutputColor::Blue,
    OutputColor::Blue, OutputColor::Dim,  OutputColor::Dim,   OutputColor::Red,    OutputColor::Green,
    OutputColor::Yellow, OutputColor::Blue, OutputColor::Blue, OutputColor::Blue, OutputColor::Dim};

struct Style {
  bool bold = false;
  OutputColor color = OutputColor::None;
  bool plain() const { return !bold && color == OutputColor::None; }
  bool operator==(const Style&) const = default;
};

// One SGR parameter: a decimal u16 with an optional "+"; anything else is 0.
uint32_t number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  uint32_t value = 0;
  for (char c : text) {
    // A malformed number becomes 0, which as a style code means reset: "-1" clears the style.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so the value stays far below 32-bit overflow however long the
    // digits run.
    if (value > 65535) return 0;
  }
  return value;
}

std::vector<std::string_view> split_params(std::string_view params) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs one past the end so that the last field is pushed too. Empty fields are kept: "31;" gives
  // "31" and "", and the second then reads as 0.
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';' || params[i] == ':') {
      out.push_back(params.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

OutputColor indexed(uint32_t index) {
  if (index < 16) return kBasic[index];
  if (index < 232) {
    // Splits the index into three base-6 digits, each scaled to 0 to 255. For 196, q is 180 and
    // the digits are 5, 0, 0, so (255, 0, 0) is classed Red.
    uint32_t q = index - 16;
    return classify_rgb((q / 36) * 51, ((q / 6) % 6) * 51, (q % 6) * 51);
  }
  return OutputColor::Dim;
}

// Applies the codes from left to right on a copy of the current style, so later ones win. Codes 38
// and 48 also consume the fields after them by advancing `i`; otherwise those arguments would be
// read as codes themselves.
Style apply_sgr(Style style, std::string_view params) {
  if (params.empty()) return {};
  std::vector<std::string_view> p = split_params(params);
  for (size_t i = 0; i < p.size(); ++i) {
    uint32_t value = number(p[i]);
    switch (value) {
      case 0:
        style = {};
        break;
      case 1:
        style.bold = true;
        break;
      case 22:
        style.bold = false;
        break;
      case 2:
      case 30:
      case 37:
      case 90:
      case 97:
        style.color = OutputColor::Dim;
        break;
      case 31:
      case 91:
        style.color = OutputColor::Red;
        break;
      case 32:
      case 92:
        style.color = OutputColor::Green;
        break;
      case 33:
      case 93:
        style.color = OutputColor::Yellow;
        break;
      case 34:
      case 35:
      case 36:
      case 94:
      case 95:
      case 96:
        style.color = OutputColor::Blue;
        break;
      case 39:
        style.color = OutputColor::None;
        break;
      case 38: {
        if (i + 1 >= p.size()) break;
        std::string_view mode_text = p[++i];
        uint32_t mode = number(mode_text);
        if (mode == 5) {
          // A palette colour without its index drops the current colour, whereas an unknown mode
          // leaves it alone.
          if (i + 1 >= p.size()) {
            style.color = OutputColor::None;
            return style;
          }
          style.color = indexed(number(p[++i]));
        } else if (mode == 2) {
          // Missing channels stay 0, so "38;2;200" is classed as (200, 0, 0).
          std::array<uint32_t, 3> rgb{};
          for (uint32_t& channel : rgb) {
            if (i + 1 >= p.size()) break;
            channel = number(p[++i]);
            if (channel > 255) channel = 0;
          }
          style.color = classify_rgb(rgb[0], rgb[1], rgb[2]);
        }
        break;
      }
      case 48: {
        if (i + 1 >= p.size()) break;
        uint32_t mode = number(p[++i]);
        size_t skip = mode == 5 ? 1 : mode == 2 ? 3 : 0;
        // Backgrounds are not kept, only stepped over: in "48;5;1;32" the 1 must not turn on bold,
        // and 32 still sets green. The minimum stops at the last field when arguments are missing.
        i += std::min(skip, p.size() - 1 - i);
        break;
      }
      default:
        break;
    }
  }
  return style;
}

}  // namespace

OutputColor classify_rgb(uint32_t red, uint32_t green, uint32_t blue) {
  const float r = static_cast<float>(red), g = static_cast<float>(green), b = static_cast<float>(blue);
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float chroma = max - min;
  // Besides sorting out greys, this keeps the divisions below from dividing by zero.
  if (chroma < 40.0f) return OutputColor::Dim;
  constexpr float kEpsilon = 1.1920929e-7f;
  float h = 0;
  if (std::fabs(max - r) < kEpsilon) {
    h = std::fmod((g - b) / chroma, 6.0f);
    // Hues just below red come out negative: (255, 0, 60) gives about -0.24, wraps to 5.76 and
    // lands near 346 degrees, which is Red.
    if (h < 0) h += 6.0f;
  } else if (std::fabs(max - g) < kEpsilon) {
    h = (b - r) / chroma + 2.0f;
  } else {
    h = (r - g) / chroma + 4.0f;
  }
  const float d = 60.0f * h;
  if (d < 20.0f || d >= 340.0f) return OutputColor::Red;
  if (d < 70.0f) return OutputColor::Yellow;
  if (d < 170.0f) return OutputColor::Green;
  return OutputColor::Blue;
}

// ---- Cleaner

Cleaner::Cleaner(size_t line_bytes) : line_bytes_(line_bytes) {}

// Leaves `start_` as it is, so the caller must move it before more text arrives. A style that
// covered no text leaves no span.
void Cleaner::close_span() {
  if (!(bold_ || color_ != OutputColor::None)) return;
  if (start_ < text_.size()) spans_.push_back({start_, static_cast<uint32_t>(text_.size()), bold_, color_});
}

void Cleaner::append(std::string_view printable) {
  if (cut_) return;
  // Text that exactly fills the limit is not cut. Otherwise only whole characters that fit are
  // taken, and `cut_` then blocks further text until the line is reset. `text_` never exceeds the
  // limit while it is being written, so the subtraction cannot wrap.
  if (text_.size() + printable.size() > line_bytes_) {
    text_.append(zorv_base::utf8_prefix(printable, line_bytes_ - text_.size()));
    cut_ = true;
    return;
  }
  text_.append(printable);
}

void Cleaner::end_line(std::vector<OutputLine>& lines) {
  // Closed before the cut mark is added, so the mark lies outside the spans.
  close_span();
  if (cut_) text_ += kCutMark;
  lines.push_back({std::move(text_), std::move(spans_)});
  discard_line();
}

// Keeps the style: it goes on applying from byte 0 of the next text, as a terminal would do.
void Cleaner::discard_line() {
  text_.clear();
  spans_.clear();
  start_ = 0;
  cut_ = false;
}

void Cleaner::set_style(bool bold, OutputColor color) {
  if (bold == bold_ && color == color_) return;
  // Must come before the new style is stored, since the span is recorded with the old one.
  close_span();
  start_ = static_cast<uint32_t>(text_.size());
  bold_ = bold;
  color_ = color;
}

// States inside an escape sequence return because the character is used up. The carriage return
// state breaks instead, so the character that decided the old line's fate is then handled as
// ordinary input.
void Cleaner::handle(char32_t c, std::vector<OutputLine>& lines) {
  switch (state_) {
    case State::CarriageReturn:
      // Text after a lone carriage return replaces the line; "\r\n" only ends it.
      state_ = State::Text;
      if (c != U'\n') discard_line();
      break;
    case State::Escape:
      state_ = c == U'[' ? State::Control : c == U']' ? State::Command : State::Text;
      params_.clear();
      return;
    case State::Control:
      if (c >= 0x40 && c <= 0x7E) {
        state_ = State::Text;
        // Other control sequences, such as cursor moves and erases, are swallowed without effect.
        if (c == U'm') {
          Style style = apply_sgr(Style{bold_, color_}, params_);
          set_style(style.bold, style.color);
        }
      } else {
        zorv_base::append_utf8(params_, c);
      }
      return;
    case State::Command:
      if (c == 0x07) state_ = State::Text;
      if (c == 0x1B) state_ = State::CommandEscape;
      return;
    case State::CommandEscape:
      // An escape followed by something else goes back to the command, so its text stays hidden; a
      // second escape keeps waiting for the backslash.
      if (c == U'\\' || c == 0x07) state_ = State::Text;
      else if (c != 0x1B) state_ = State::Command;
      return;
    case State::Text:
      break;
  }
  if (c == U'\t') {
    append("    ");
  } else if (c == U'\n') {
    end_line(lines);
  } else if (c == U'\r') {
    state_ = State::CarriageReturn;
  } else if (c == 0x1B) {
    state_ = State::Escape;
  } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    // dropped
  } else {
    std::string encoded;
    zorv_base::append_utf8(encoded, c);
    append(encoded);
  }
}

void Cleaner::feed(std::string_view piece, std::vector<OutputLine>& lines) {
  // Declared outside the block because `piece` views it for the rest of the call.
  std::string joined;
  if (!undecoded_.empty()) {
    joined = std::move(undecoded_) + std::string(piece);
    undecoded_.clear();
    piece = joined;
  }
  const size_t held = zorv_base::utf8_unfinished_suffix(piece);
  undecoded_.assign(piece.substr(piece.size() - held));
  piece.remove_suffix(held);
  for (size_t at = 0; at < piece.size();) {
    // Only in the text state: after a carriage return the next character has to pass through
    // `handle`, which discards the old line.
    if (state_ == State::Text) {
      // Most output is runs of printable ASCII: taken whole.
      size_t end = at;
      while (end < piece.size() && piece[end] >= 0x20 && piece[end] < 0x7F) ++end;
      if (end > at) {
        append(piece.substr(at, end - at));
        at = end;
        continue;
      }
    }
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(piece, at);
    at += ch.size;
    handle(ch.code, lines);
  }
}

void Cleaner::finish(std::vector<OutputLine>& lines) {
  if (!undecoded_.empty()) {
    std::string rest = std::move(undecoded_);
    undecoded_.clear();
    // No further bytes can complete the character now, so what was held is decoded as it is.
    for (size_t at = 0; at < rest.size();) {
      zorv_base::Utf8Char ch = zorv_base::decode_utf8(rest, at);
      at += ch.size;
      handle(ch.code, lines);
    }
  }
  // The end of the input drops a line that a carriage return was about to replace.
  if (state_ != State::CarriageReturn)
    if (std::optional<OutputLine> line = unfinished()) lines.push_back(std::move(*line));
  discard_line();
  state_ = State::Text;
}

// Does the work of `close_span` and `end_line` on a copy, so the cleaner can go on with the same
// line afterwards.
std::optional<OutputLine> Cleaner::unfinished() const {
  if (text_.empty()) return std::nullopt;
  OutputLine line{text_, spans_};
  if ((bold_ || color_ != OutputColor::None) && start_ < text_.size())
    line.spans.push_back({start_, static_cast<uint32_t>(text_.size()), bold_, color_});
  if (cut_) line.text += kCutMark;
  return line;
}

std::vector<OutputLine> parse(std::string_view raw) {
  Cleaner cleaner;
  std::vector<OutputLine> lines;
  cleaner.feed(raw, lines);
  cleaner.finish(lines);
  return lines;
}

namespace {

void append_sgr(std::string& out, bool bold, OutputColor color) {
  // Each sequence starts with a reset and is thus complete in itself: going from bold red to green
  // writes 0;32, with no code to switch bold off.
  out += "\x1b[0";
  if (bold) out += ";1";
  switch (color) {
    case OutputColor::Red: out += ";31"; break;
    case OutputColor::Green: out += ";32"; break;
    case OutputColor::Yellow: out += ";33"; break;
    case OutputColor::Blue: out += ";34"; break;
    case OutputColor::Dim: out += ";90"; break;
    case OutputColor::None: break;
  }
  out += 'm';
}

}  // namespace

// The style is tracked across lines, as the parser does: two bold red lines share one sequence.
// Spans must be ascending and disjoint, or the unsigned gap lengths would wrap. No reset is
// written at the end.
void encode(std::span<const OutputLine> lines, bool last_finished, std::string& out) {
  bool bold = false;
  OutputColor color = OutputColor::None;
  auto style_for = [&](bool b, OutputColor c) {
    if (b == bold && c == color) return;
    append_sgr(out, b, c);
    bold = b;
    color = c;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const OutputLine& line = lines[i];
    uint32_t at = 0;
    for (const OutputSpan& span : line.spans) {
      if (span.start > at) {
        style_for(false, OutputColor::None);
        out.append(line.text, at, span.start - at);
      }
      style_for(span.bold, span.color);
      out.append(line.text, span.start, span.end - span.start);
      at = span.end;
    }
    if (at < line.text.size()) {
      style_for(false, OutputColor::None);
      out.append(line.text, at);
    }
    if (i + 1 < lines.size() || last_finished) out += '\n';
  }
}

}  // namespace terminal_output

// ---- OutputTail

OutputTail::OutputTail(size_t max_lines) : cleaner_(kLineBytes), max_lines_(max_lines) {}

void OutputTail::add(std::string_view piece) {
  cleaner_.feed(piece, fresh_);
  keep_fresh();
}

std::string OutputTail::text() const {
  std::optional<OutputLine> unfinished = cleaner_.unfinished();
  std::vector<OutputLine> kept;
  // The unfinished line takes one of the places: with a maximum of 2 and two finished lines, only
  // the newer one stays beside it. The inner minimum keeps a maximum of 0 from wrapping.
  const size_t room = unfinished ? max_lines_ - std::min(max_lines_, size_t{1}) : max_lines_;
  const size_t skip = lines_.size() > room ? lines_.size() - room : 0;
  kept.reserve(lines_.size() - skip + 1);
  for (size_t i = skip; i < lines_.size(); ++i) kept.push_back(lines_[i]);
  if (unfinished && max_lines_ > 0) kept.push_back(std::move(*unfinished));
  std::string out;
  terminal_output::encode(kept, !unfinished, out);
  return out;
}

void OutputTail::finish() {
  cleaner_.finish(fresh_);
  keep_fresh();
}

void OutputTail::keep_fresh() {
  for (OutputLine& line : fresh_) lines_.push_back(std::move(line));
  // `feed` appends to this vector, so lines left in it would be stored again on the next call.
  fresh_.clear();
  while (lines_.size() > max_lines_) lines_.pop_front();
}

std::string OutputTail::of(std::string_view raw, size_t max_lines) {
  OutputTail tail(max_lines);
  tail.add(raw);
  // Finishing before reading matters for input such as "gone\r", whose line is dropped here but
  // would still show as unfinished.
  tail.finish();
  return tail.text();
}

namespace terminal_output {

std::string plain_text(std::string_view raw) {
  std::string out;
  // A flag, because testing `out` for emptiness would lose the separator after a leading empty
  // line.
  bool first = true;
  for (const OutputLine& line : parse(raw)) {
    if (!first) out += '\n';
    first = false;
    out += line.text;
  }
  return out;
}

}  // namespace terminal_output
}  // namespace zorv_app::commit_box
