#pragma once

// The "Code" section of the Appearance pane: for light mode and for dark mode, a list of the
// built-in code themes with five swatches each, moved through with the keys, beside a preview
// of a small Rust sample in the colours that mode would use. A choice is applied and saved at
// once; the lists keep no copy of it and read it from the appearance state on every render.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frame/app.h"
#include "frame/scroll.h"
#include "zorv_syntax/highlights.h"
#include "zorv_ui/theme/code_themes.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

enum class CodeThemeMode : uint8_t { Light = 0, Dark = 1 };

namespace code_themes {

inline constexpr std::string_view kSample =
    "/// Brings the branch up to date.\n"
    "#[derive(Debug, Clone)]\n"
    "pub struct Branch {\n"
    "    name: String,\n"
    "    behind: u32,\n"
    "}\n"
    "\n"
    "impl Branch {\n"
    "    fn pull(&mut self, remote: &str) -> u32 {\n"
    "        let fetched = 3 * self.behind + 0x2a;\n"
    "        println!(\"{} from {remote}\", self.name);\n"
    "        fetched\n"
    "    }\n"
    "}";

std::string_view mode_text(CodeThemeMode mode);
// The table's entries of the mode, in table order.
std::vector<const zorv_ui::theme::CodeTheme*> themes_of(CodeThemeMode mode);
// The sample's spans, highlighted once per process.
const zorv_syntax::Highlights& sample_spans();
// The chosen id of the mode (the defaults without an appearance state).
std::string_view chosen_id(CodeThemeMode mode, frame::App& app);
// The theme the preview of the mode draws with; never installed.
zorv_ui::theme::Theme preview_theme(CodeThemeMode mode, frame::App& app);
// The five swatch colours of an entry: keyword, string, function, type, number.
std::array<frame::Hsla, 5> swatches(const zorv_ui::theme::CodeTheme& entry, const zorv_ui::theme::Theme& preview);
// The row a key moves to from `current` among `count` rows; none for a key the list leaves alone.
std::optional<size_t> key_target(std::string_view key, size_t current, size_t count);

}  // namespace code_themes

class CodeThemeList {
 public:
  using Cx = frame::Context<CodeThemeList>;

  CodeThemeList(CodeThemeMode mode, Cx& cx);

  CodeThemeMode mode() const { return mode_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::ScrollHandle& scroll() const { return scroll_; }

  // Makes the row at `position` (clamped to the last) the mode's choice.
  void select(size_t position, Cx& cx);
  // True when the key was the list's.
  bool handle_key(const frame::KeyDownEvent& event, Cx& cx);
  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  frame::Point<float> last_wheel_offset_{};
  frame::ScrollHandle scroll_;
  frame::FocusHandle focus_;
  CodeThemeMode mode_;
};

namespace code_themes {
// The section: heading, then the light list, then the dark list.
frame::AnyElement section(const frame::Entity<CodeThemeList>& light, const frame::Entity<CodeThemeList>& dark,
                          frame::App& app);
}  // namespace code_themes

}  // namespace zorv_app::settings
