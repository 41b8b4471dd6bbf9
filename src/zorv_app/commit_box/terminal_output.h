#pragma once

// Output that git and its hooks wrote for a terminal, made readable: escape sequences gone,
// colours and bold kept as spans, progress lines rewritten by carriage returns reduced to
// their last state, tabs widened and stray control characters dropped.

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_app::commit_box {

enum class OutputColor : uint8_t { Red = 0, Green = 1, Yellow = 2, Blue = 3, Dim = 4, None = 255 };

// A styled run of a line: bytes [start, end) of its text.
struct OutputSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  bool bold = false;
  OutputColor color = OutputColor::None;
  bool operator==(const OutputSpan&) const = default;
};

struct OutputLine {
  std::string text;
  std::vector<OutputSpan> spans;  // ascending, disjoint; plain text lies in none
  bool operator==(const OutputLine&) const = default;
};

namespace terminal_output {

// The parser, for output that arrives in pieces cut anywhere (within a character or an escape
// sequence too): the lines are the same as those of the whole.
class Cleaner {
 public:
  // What ends a line that was cut at `line_bytes`.
  static constexpr std::string_view kCutMark = "\u2026";

  explicit Cleaner(size_t line_bytes = std::numeric_limits<size_t>::max());

  // The lines that `piece` completes are added to `lines`.
  void feed(std::string_view piece, std::vector<OutputLine>& lines);
  // The end of the input: the unfinished line, when it has text, is added.
  void finish(std::vector<OutputLine>& lines);
  // The line being written, as it stands (a carriage return at its end has not yet replaced it).
  std::optional<OutputLine> unfinished() const;

 private:
  enum class State : uint8_t { Text, CarriageReturn, Escape, Control, Command, CommandEscape };

  void handle(char32_t c, std::vector<OutputLine>& lines);
  void append(std::string_view printable);
  void close_span();
  void end_line(std::vector<OutputLine>& lines);
  void discard_line();
  void set_style(bool bold, OutputColor color);

  size_t line_bytes_;
  State state_ = State::Text;
  std::string undecoded_;  // a character the piece's end split
  std::string params_;     // of the control sequence being read
  std::string text_;
  std::vector<OutputSpan> spans_;
  uint32_t start_ = 0;  // where the current style began in `text_`
  bool bold_ = false;
  OutputColor color_ = OutputColor::None;
  bool cut_ = false;  // `text_` reached `line_bytes_`
};

// The lines of `raw` (UTF-8). A final line feed adds no empty line.
std::vector<OutputLine> parse(std::string_view raw);

// Terminal text whose parse gives `lines` back (the last one unfinished unless
// `last_finished`), with one style sequence wherever the style changes.
void encode(std::span<const OutputLine> lines, bool last_finished, std::string& out);

// The texts of the parsed lines joined by line feeds (none after the last).
std::string plain_text(std::string_view raw);

// The colour class of an RGB colour by its hue; low chroma is Dim.
OutputColor classify_rgb(uint32_t red, uint32_t green, uint32_t blue);

}  // namespace terminal_output

// The last lines of a terminal output as it arrives: each piece is cleaned once, and what is
// kept comes back as compact terminal text, so that a hook printing megabytes costs no more to
// keep and draw than the lines the output view shows. Lines are cut at kLineBytes.
class OutputTail {
 public:
  static constexpr size_t kLineBytes = 4096;

  explicit OutputTail(size_t max_lines);

  void add(std::string_view piece);
  // The end of the output.
  void finish();
  // The kept lines, the unfinished one last.
  std::string text() const;

  // The kept lines of a whole output.
  static std::string of(std::string_view raw, size_t max_lines);

 private:
  void keep_fresh();

  terminal_output::Cleaner cleaner_;
  size_t max_lines_;
  std::deque<OutputLine> lines_;
  std::vector<OutputLine> fresh_;
};

}  // namespace zorv_app::commit_box
