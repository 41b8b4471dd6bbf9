#pragma once

// The small chip that names a reference (a branch, remote branch, tag, stash entry or
// detached head) or another short token beside commits. The current branch wears the accent
// colours; every other chip is tinted with the lane colour of its branch.
//
// A label's "sync flag" (the branch is on its remote too) is `on_remote`.

#include <cstdint>
#include <optional>

#include "frame/div.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace zorv_ui::components::ref_label {

enum class RefLabelKind : uint8_t { Current = 0, Local = 1, Remote = 2, Tag = 3, Stash = 4, Detached = 5 };

struct RefLabel {
  std::optional<float> max_width = std::nullopt;  // may shrink to it, the text then ends in an ellipsis
  frame::SharedString label = {};
  bool on_remote = false;  // the remote icon after the kind's icon
  bool outlined = false;   // a `border_strong` border
  bool chevron = false;    // a chevron after the text
  std::optional<RefLabelKind> kind = std::nullopt;
  uint8_t lane = 0;  // 0 to 7; more is the caller's defect and stops the program

  frame::Div render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_ui::components::ref_label
