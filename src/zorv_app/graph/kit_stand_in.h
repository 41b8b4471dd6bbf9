#pragma once

// The kit's list row, ref chip, avatar and empty state as the graph draws them, until the
// kit's own components exist; each takes the inputs the kit's component will take.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::graph::kit {

using ClickFn = std::function<void(const frame::ClickEvent&, frame::Window&, frame::App&)>;

// 32 px high at full width, 16 px free at its right edge, children in a row centred vertically.
frame::Div list_row(frame::ElementId id, bool selected, bool marked, ClickFn on_click,
                    const zorv_ui::theme::Theme& theme);

// label_class: 0 current branch, 1 local, 2 remote, 3 tag, 5 HEAD, 255 a plain text chip.
frame::AnyElement ref_label(frame::SharedString name, std::optional<float> max_width, uint8_t label_class, bool sync,
                            bool outline, uint8_t slot, const zorv_ui::theme::Theme& theme);

// 24 px shows the name's initials (none without a name), 12 px is a plain dot.
frame::AnyElement avatar(std::optional<std::string_view> name, uint8_t slot, float size,
                         const zorv_ui::theme::Theme& theme);

frame::AnyElement empty_state(std::optional<zorv_ui::IconName> icon, frame::SharedString title,
                              std::optional<std::string> detail, const zorv_ui::theme::Theme& theme);

}  // namespace zorv_app::graph::kit
