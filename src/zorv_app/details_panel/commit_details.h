#pragma once

// The top of the inspector for a commit: author and date, summary, body, the id and parent
// chips, the committer when not the author, the commit's ref labels and, for a merge, the
// parent the changes are taken against. Built afresh every frame; it keeps nothing.

#include <cstddef>
#include <span>

#include "frame/app.h"
#include "frame/div.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/inspection/inspection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::details_panel {

struct DetailsHandles {
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<graph::Selection> selection;
  frame::Entity<inspection::Inspection> inspection;
};

// The ref labels the block shows as chips at most; one more chip counts the others.
inline constexpr size_t kShownLabels = 100;

// A small rounded box for the id, the parents and the committer; callers add its children.
frame::Div chip(const zorv_ui::theme::Theme& theme);

// Whether the committer is another person than the author: name or e-mail differ.
bool committed_by_other(const inspection::CommitChanges& commit);

// A Files header's counts: how many files, then "·", "+added" and "−removed" once the lines
// are counted (`counted`) and some file has counts.
frame::Div file_counts(std::span<const inspection::ChangedFile> files, bool counted,
                       const zorv_ui::theme::Theme& theme);

frame::AnyElement commit_details(const inspection::CommitChanges& commit, const DetailsHandles& handles,
                                 const zorv_ui::theme::Theme& theme, frame::App& app);

}  // namespace zorv_app::details_panel
