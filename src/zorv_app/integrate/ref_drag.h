#pragma once

// Dragging a branch onto another: the wrapper that makes a sidebar ref row or a graph ref label
// a drag source and a drop target. A drop hands both refs and the pointer to the integrate
// actions, which offer what can be done with them.

#include <string>

#include "frame/element.h"
#include "frame/entity.h"
#include "frame/fwd.h"
#include "zorv_git/loader/refs.h"

namespace zorv_app::integrate {

class IntegrateActions;
using zorv_git::loader::RefKind;

// The payload of a ref drag: the name as the row shows it and its kind.
struct DraggedRef {
  std::string name;
  RefKind kind = RefKind::LocalBranch;
  bool operator==(const DraggedRef&) const = default;
};

// Local branches, and remote branches other than a remote's HEAD.
bool ref_drags(RefKind kind, const std::string& name);

// `element` wrapped so that it drags and takes drops; a ref that does not drag comes back as
// it is. `row_style`: a sidebar row (tinted under a drag) rather than a graph label (outlined).
frame::AnyElement draggable_ref(frame::ElementId id, bool row_style, RefKind kind, const std::string& name,
                                frame::WeakEntity<IntegrateActions> integrate, frame::AnyElement element,
                                frame::App& app);

// Escape over a ref drag: stops the drag and forgets the dragged ref; false, changing
// nothing, when no ref of these actions is being dragged.
bool cancel_ref_drag(const frame::WeakEntity<IntegrateActions>& integrate, frame::App& app);

}  // namespace zorv_app::integrate
