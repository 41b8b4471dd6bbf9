#pragma once

// The top of the inspector for a commit: author and date, summary, body, the id and parent
// chips, the committer when not the author, the commit's ref labels and, for a merge, the
// parent the changes are taken against. Built afresh every frame; it keeps nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/app.h"
#include "frame/div.h"
#include "frame/list.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::details_panel {

struct DetailsHandles {
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<graph::Selection> selection;
  frame::Entity<selected_commit::Inspection> inspection;
};

// The ref labels the block shows as chips at most; one more chip counts the others.
inline constexpr size_t kShownLabels = 100;

// A small rounded box for the id, the parents and the committer; callers add its children.
frame::Div chip(const zorv_ui::theme::Theme& theme);

// Whether the committer is another person than the author: name or e-mail differ.
bool committed_by_other(const selected_commit::CommitChanges& commit);

// A Files header's counts: how many files, then "·", "+added" and "−removed" once the lines
// are counted (`counted`) and some file has counts.
frame::Div file_counts(std::span<const selected_commit::ChangedFile> files, bool counted,
                       const zorv_ui::theme::Theme& theme);

// A summary is shown up to this many bytes (cut on a character boundary, with "…"): the summary
// of a message without a blank line is its whole first paragraph, which may run to megabytes.
inline constexpr size_t kShownSummaryBytes = 4096;
// The summary as the block shows it.
std::string shown_summary(std::string_view summary);

// A body longer than this is drawn as a list of its lines, of which only those in view are laid
// out and painted: laid out whole, each line kept its shaped glyphs and a body took many times
// its size.
inline constexpr size_t kListedBodyBytes = 16 * 1024;
// A list row holds at most this many bytes of a line; a longer line goes on in the next rows.
inline constexpr size_t kBodyRowBytes = 2048;

// Where the rows of a listed body start: at each line, and within a line longer than
// kBodyRowBytes after its last space before the limit (or on a character boundary). A row ends
// where the next starts, without the line feed that ends its line.
std::vector<uint32_t> body_row_starts(std::string_view body);

// The listed body of the commit the inspector shows, kept from frame to frame.
class ListedBody {
 public:
  // Shows the body of `value`'s commit when it is long enough to be listed; for another commit
  // the rows are made anew and the list starts at the top. Otherwise holds nothing.
  void show(const std::shared_ptr<const selected_commit::CommitDiffState>& value);
  // Lets go of the body.
  void clear();

  bool shown() const { return body_ != nullptr; }
  size_t row_count() const { return starts_.size(); }
  // The text of row `row`.
  std::string_view row(size_t row) const;
  // The bytes it keeps beside the body itself.
  size_t own_bytes() const;
  frame::AnyElement element() const;

 private:
  std::shared_ptr<const std::string> body_;  // points into the loaded value, which it keeps
  zorv_git::Oid id_;
  std::vector<uint32_t> starts_;
  frame::ListState list_{0};
};

// With `listed` showing the commit's body, the body is drawn as its list.
frame::AnyElement commit_details(const selected_commit::CommitChanges& commit, const DetailsHandles& handles,
                                 const zorv_ui::theme::Theme& theme, frame::App& app,
                                 const ListedBody* listed = nullptr);

}  // namespace zorv_app::details_panel
