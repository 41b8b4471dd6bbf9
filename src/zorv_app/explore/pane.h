#pragma once

// The explore view's elements: the root with its key context and actions, the history, blame
// and compare layouts under the file view's mode bar, and the rows of their lists. Each reads
// the Explore record and changes it only through its operations.

#include <optional>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/shared_string.h"
#include "frame/uniform_list.h"
#include "zorv_app/explore/explore.h"
#include "zorv_app/file_view/file_view.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::explore {

inline constexpr float kCommitRowHeight = 44;
inline constexpr float kFileRowHeight = 28;
inline constexpr float kBlameRowHeight = 20;

// One commit row: summary above "id · author · age [· label]".
frame::Div list_row(frame::ElementId id, const CommitSummary& commit, std::optional<std::string> label, bool selected,
                    int64_t now, const zorv_ui::theme::Theme& theme);
frame::Elements revision_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app);
frame::Elements blame_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app);
frame::Elements compared_commit_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app);
frame::Elements compared_file_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app);
frame::AnyElement blame_message(frame::SharedString title, frame::SharedString detail);
frame::Div revision_name(frame::SharedString label);
// The current time in whole seconds, 0 before the epoch.
int64_t now_seconds();

}  // namespace zorv_app::explore
