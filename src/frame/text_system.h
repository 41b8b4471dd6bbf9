#pragma once

// Text: the platform's text system shapes one line of text into positioned glyphs; the
// framework wraps shaped lines at a width, cuts them with an ellipsis, answers position
// queries and keeps shaped text from frame to frame.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/color.h"
#include "frame/frame_costs.h"
#include "frame/fwd.h"
#include "frame/geometry.h"
#include "frame/hash_table.h"
#include "frame/scene.h"
#include "frame/shared_string.h"
#include "frame/style.h"

namespace frame {

struct TextSystemError {
  std::string reason;
  std::string message() const { return reason; }
  std::string debug() const { return "TextSystemError { \"" + reason + "\" }"; }
};

// Vertical metrics as fractions of the font size.
struct FontMetrics {
  float ascent = 0.8f;
  float descent = 0.2f;
};

// A stretch of text (in bytes) shaped with one font.
struct FontRun {
  size_t len = 0;
  FontId font = 0;
};

struct ShapedGlyph {
  GlyphId id = 0;
  float x = 0;
  uint32_t index = 0;  // byte offset of the glyph's text
};

struct ShapedRun {
  FontId font = 0;
  std::vector<ShapedGlyph> glyphs;
};

// Where the caret stands at the glyph boundary at byte `index`.
struct CaretStop {
  uint32_t index = 0;
  float x = 0;
};

// One line of text, shaped.
struct LineLayout {
  float font_size = 0;
  float width = 0;
  float ascent = 0;   // pixels
  float descent = 0;  // pixels
  size_t len = 0;
  std::vector<ShapedRun> runs;
  // The caret stops in byte order, the end included, when they differ from the glyphs' own
  // positions (a line with right-to-left text); empty otherwise.
  std::vector<CaretStop> carets;

  // The x of the glyph boundary at byte `index` (the width past the end).
  float x_for_index(size_t index) const;
  // The byte offset of the glyph boundary nearest to `x` within [from, to].
  size_t closest_index(float x, size_t from, size_t to) const;
};

class PlatformTextSystem {
 public:
  virtual ~PlatformTextSystem() = default;
  // Adds font files; the fonts are borrowed for the life of the program.
  virtual std::expected<void, TextSystemError> add_fonts(std::span<const std::span<const uint8_t>> fonts) = 0;
  // The font that serves `font`, or the fallback font when no installed family matches.
  virtual FontId font_id(const Font& font) = 0;
  virtual FontMetrics metrics(FontId font) = 0;
  virtual std::optional<GlyphId> glyph_for_char(FontId font, char32_t c) = 0;
  virtual float advance(FontId font, float font_size, GlyphId glyph) = 0;
  virtual LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) = 0;
  // The same, shared: a text system that keeps shaped lines hands out its own copy.
  virtual std::shared_ptr<const LineLayout> shared_line(std::string_view text, float font_size,
                                                        std::span<const FontRun> runs) {
    return std::make_shared<const LineLayout>(layout_line(text, font_size, runs));
  }
  // Byte offsets, ascending, where a soft-wrapped row of the line may begin; none: after
  // spaces. Asked only for a line that is wrapped, so that other lines never pay for it.
  virtual std::vector<uint32_t> line_breaks(std::string_view) { return {}; }
  // Characters that the system's fonts draw even where the chosen font has them (its forms of
  // them read badly), or where it lacks them before the added fonts do; at the same size. Set
  // before any text is shaped.
  virtual void take_from_system_fonts(std::span<const char32_t> chars) { (void)chars; }
};

// A run of styled text: `len` bytes in one font and look.
struct TextRun {
  size_t len = 0;
  Font font;
  Hsla color;
  std::optional<Hsla> background;
  std::optional<Decoration> underline;
  std::optional<Decoration> strikethrough;
};

// One hard line (no line feeds), with the byte offsets where its soft-wrapped rows begin.
class WrappedLine {
 public:
  // `row_widths` (one per row, without the spaces a row ends with) default to the layout's.
  WrappedLine(std::shared_ptr<const LineLayout> layout, std::vector<uint32_t> row_starts,
              std::vector<float> row_widths = {});

  const LineLayout& layout() const { return *layout_; }
  size_t len() const { return layout_->len; }
  size_t row_count() const { return row_starts_.size() + 1; }
  // The byte offsets where rows after the first begin.
  std::span<const uint32_t> wrap_boundaries() const { return row_starts_; }
  float width() const { return width_; }
  Size<float> size(float line_height) const { return {width_, line_height * static_cast<float>(row_count())}; }

  // Where byte `index` lies: x within its row and the row's top (a whole number of rows).
  std::optional<Point<float>> position_for_index(size_t index, float line_height) const;
  // The byte offset closest to `point`; a point past the end of a row gives the row's end.
  size_t closest_index_for_position(Point<float> point, float line_height) const;

  // Paints the glyphs (coloured by `runs`, offsets into this line starting at `run_offset`)
  // with each row's top at origin.y + row × line_height.
  void paint(Point<float> origin, float line_height, TextAlign align, float align_width, std::span<const TextRun> runs,
             size_t run_offset, Window& window) const;

 private:
  size_t row_end(size_t row) const;
  size_t row_start(size_t row) const { return row == 0 ? 0 : row_starts_[row - 1]; }
  float row_x(size_t row) const;
  float row_width(size_t row) const;

  std::shared_ptr<const LineLayout> layout_;
  std::vector<uint32_t> row_starts_;
  std::vector<float> row_widths_;
  float width_ = 0;
};

// Text split at line feeds, each line shaped and wrapped.
struct ShapedText {
  std::vector<WrappedLine> lines;
  SharedString text;  // what was shaped (the cut text when it was truncated)
  std::vector<TextRun> runs;  // the runs of a cut text
  // Only the start of the text was shaped, as far as it can be seen; `text` and `runs` are
  // that start.
  bool prefix = false;
  size_t rows() const;
  float width() const;
  Size<float> size(float line_height) const { return {width(), line_height * static_cast<float>(rows())}; }
};

// The window's shaping front: resolves fonts, caches shaped text across frames.
class WindowTextSystem {
 public:
  explicit WindowTextSystem(PlatformTextSystem& platform) : platform_(platform) {}

  FontId font_id(const Font& font);

  // Shapes `text` with `runs` (their lengths add up to the text's). `wrap_width` wraps the
  // lines; `truncate` with `truncate_width` cuts a one-line text with an ellipsis. Of a
  // one-line text that is neither wrapped nor cut, and of which no more than `visible_width`
  // can be seen, only a start that covers that width may be shaped.
  std::shared_ptr<const ShapedText> shape(const SharedString& text, float font_size, std::span<const TextRun> runs,
                                          std::optional<float> wrap_width, Truncate truncate = Truncate::None,
                                          float truncate_width = 0, std::optional<float> visible_width = std::nullopt);

  // Charges shaping to the meter's text costs (none: nothing is measured).
  void set_cost_meter(CostMeter* meter) { meter_ = meter; }

  // Start of a frame: what the previous frame shaped and this one did not is dropped.
  void finish_frame();
  size_t cached_entries() const { return current_.size() + previous_.size(); }

 private:
  struct Key {
    SharedString text;
    uint64_t runs_hash;
    float font_size;
    float wrap_width;  // negative: no wrapping
    Truncate truncate;
    float truncate_width;
    float visible_width;  // negative: all of it
    uint64_t hash;  // of all the above, found once per lookup
    bool operator==(const Key& o) const {
      return hash == o.hash && runs_hash == o.runs_hash && font_size == o.font_size && wrap_width == o.wrap_width &&
             truncate == o.truncate && truncate_width == o.truncate_width && visible_width == o.visible_width &&
             text == o.text;
    }
  };
  struct Entry {
    Key key;
    // Shared with the texts that show it; emptied for another text once none holds it.
    std::shared_ptr<ShapedText> shaped;
  };
  using Map = HashTable<Entry>;

  // An empty shaping, from the spares when there is one.
  std::shared_ptr<ShapedText> empty_shaped();
  // Empties `shaped` and keeps it among the spares while they are few.
  void keep_spare(std::shared_ptr<ShapedText> shaped);
  std::shared_ptr<ShapedText> shape_uncached(const SharedString& text, float font_size,
                                                   std::span<const TextRun> runs, std::optional<float> wrap_width);
  WrappedLine wrap(std::shared_ptr<const LineLayout> layout, std::string_view text, std::optional<float> width);
  // The start of a one-line text that covers `visible_width`, or nothing when it must be
  // shaped whole.
  std::shared_ptr<ShapedText> shape_start(const SharedString& text, float font_size, std::span<const TextRun> runs,
                                          float visible_width);

  PlatformTextSystem& platform_;
  CostMeter* meter_ = nullptr;
  Map current_;
  Map previous_;
  std::vector<std::pair<Font, FontId>> fonts_;
  std::vector<FontRun> font_runs_;
  std::vector<TextRun> start_runs_;
  // Entries and shapings dropped with the previous frame that nobody else held, for the next
  // texts shaped: at most `kSpares` of each.
  static constexpr size_t kSpares = 512;
  std::vector<std::unique_ptr<Entry>> spare_entries_;
  std::vector<std::shared_ptr<ShapedText>> spare_shaped_;
};

// The text that a one-line text is cut to so that it fits `width` with an ellipsis ("…"), or
// nothing when it fits. Cuts fall on glyph boundaries.
std::optional<std::string> truncate_text(std::string_view text, const LineLayout& layout, float ellipsis_width,
                                         float width, Truncate where);

}  // namespace frame
