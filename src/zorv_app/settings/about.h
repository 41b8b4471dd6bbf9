#pragma once

// The About pane: the product's mark, name, version and build date, a button that copies a
// one-line description of the build, a button to the web page, and a reader of the two
// documents built into the program (the licence agreement and the third-party notices), one
// at a time, in a list that builds only its visible lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/app.h"
#include "frame/executor.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::settings {

namespace about {

enum class DocLineKind : uint8_t { Plain = 0, Paragraph = 1, Strong = 2, Bullet = 3, Continuation = 4 };

struct DocLine {
  std::string_view text;  // a slice of the built-in text
  DocLineKind kind = DocLineKind::Plain;
  bool operator==(const DocLine&) const = default;
};

// The agreement's lines: comments left out, headings and bold spans strong, bullets and their
// continuations without their two leading bytes, blank lines collapsed.
std::vector<DocLine> parse_document(std::string_view text);
// Every line a plain line, blank ones too.
std::vector<DocLine> plain_lines(std::string_view text);

// "Version 0.11.0 · built 2026-11-22".
std::string version_line();
// "Lorvandel 0.11.0 (built 2026-11-22, linux x86_64)".
std::string version_description();

inline constexpr std::chrono::milliseconds kCopiedFor{2000};

}  // namespace about

class AboutPane {
 public:
  using Cx = frame::Context<AboutPane>;

  explicit AboutPane(Cx& cx);

  struct Document {
    std::string_view title;
    std::vector<about::DocLine> lines;
    zorv_ui::components::virtual_list::VirtualListState list;
  };

  const Document& document(size_t i) const { return documents_[i]; }
  uint8_t shown() const { return shown_; }
  bool copied() const { return static_cast<bool>(copied_); }

  void show_document(size_t index, Cx& cx);
  void copy_version(Cx& cx);
  // "Copied" for two seconds when the clipboard took the text; a warning in the log when not.
  void after_copy(bool written, Cx& cx);
  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  std::array<Document, 2> documents_;
  std::optional<frame::Task<void>> copied_;
  uint8_t shown_ = 0;
};

}  // namespace zorv_app::settings
