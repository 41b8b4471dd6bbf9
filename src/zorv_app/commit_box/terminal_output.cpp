#include "zorv_app/commit_box/terminal_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "zorv_base/utf8.h"

namespace zorv_app::commit_box::terminal_output {
namespace {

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
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return 0;
  }
  return value;
}

std::vector<std::string_view> split_params(std::string_view params) {
  std::vector<std::string_view> out;
  size_t start = 0;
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
    uint32_t q = index - 16;
    return classify_rgb((q / 36) * 51, ((q / 6) % 6) * 51, (q % 6) * 51);
  }
  return OutputColor::Dim;
}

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
          if (i + 1 >= p.size()) {
            style.color = OutputColor::None;
            return style;
          }
          style.color = indexed(number(p[++i]));
        } else if (mode == 2) {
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
        i += std::min(skip, p.size() - 1 - i);
        break;
      }
      default:
        break;
    }
  }
  return style;
}

class Parser {
 public:
  explicit Parser(std::string_view raw) : raw_(raw) {}

  std::vector<OutputLine> run() {
    while (auto c = next()) handle(*c);
    close_span();
    if (!text_.empty()) lines_.push_back({std::move(text_), std::move(spans_)});
    return std::move(lines_);
  }

 private:
  std::optional<char32_t> next() {
    if (pending_) return std::exchange(pending_, std::nullopt);
    if (pos_ >= raw_.size()) return std::nullopt;
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(raw_, pos_);
    pos_ += ch.size;
    return ch.code;
  }

  uint32_t length() const { return static_cast<uint32_t>(text_.size()); }

  void close_span() {
    if (!style_.plain() && start_ < length()) spans_.push_back({start_, length(), style_.bold, style_.color});
  }

  void handle(char32_t c) {
    if (c == U'\t') {
      text_ += "    ";
    } else if (c == U'\n') {
      close_span();
      lines_.push_back({std::move(text_), std::move(spans_)});
      text_.clear();
      spans_.clear();
      start_ = 0;
    } else if (c == U'\r') {
      std::optional<char32_t> after = next();
      if (after != U'\n') {
        text_.clear();
        spans_.clear();
        start_ = 0;
      }
      pending_ = after;
    } else if (c == 0x1B) {
      escape();
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // dropped
    } else {
      zorv_base::append_utf8(text_, c);
    }
  }

  void escape() {
    std::optional<char32_t> y = next();
    if (!y) return;
    if (*y == U'[') {
      std::string params;
      while (auto c = next()) {
        if (*c >= 0x40 && *c <= 0x7E) {
          if (*c == U'm') set_style(apply_sgr(style_, params));
          return;
        }
        zorv_base::append_utf8(params, *c);
      }
    } else if (*y == U']') {
      while (auto c = next()) {
        if (*c == 0x07) return;
        while (*c == 0x1B) {
          c = next();
          if (!c || *c == U'\\' || *c == 0x07) return;
        }
      }
    }
  }

  void set_style(Style style) {
    if (style == style_) return;
    close_span();
    start_ = length();
    style_ = style;
  }

  std::string_view raw_;
  size_t pos_ = 0;
  std::optional<char32_t> pending_;
  std::string text_;
  std::vector<OutputSpan> spans_;
  uint32_t start_ = 0;
  Style style_;
  std::vector<OutputLine> lines_;
};

}  // namespace

OutputColor classify_rgb(uint32_t red, uint32_t green, uint32_t blue) {
  const float r = static_cast<float>(red), g = static_cast<float>(green), b = static_cast<float>(blue);
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float chroma = max - min;
  if (chroma < 40.0f) return OutputColor::Dim;
  constexpr float kEpsilon = 1.1920929e-7f;
  float h = 0;
  if (std::fabs(max - r) < kEpsilon) {
    h = std::fmod((g - b) / chroma, 6.0f);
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

std::vector<OutputLine> parse(std::string_view raw) { return Parser(raw).run(); }

std::string plain_text(std::string_view raw) {
  std::string out;
  bool first = true;
  for (const OutputLine& line : parse(raw)) {
    if (!first) out += '\n';
    first = false;
    out += line.text;
  }
  return out;
}

}  // namespace zorv_app::commit_box::terminal_output
