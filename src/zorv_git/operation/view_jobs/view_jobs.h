#pragma once

// The bodies of the view jobs that do more than call one repository-layer function. Each
// runs on a repository worker through start_view_job; the view words the result.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zorv_base/error.h"
#include "zorv_git/conflict/model.h"
#include "zorv_git/operation/remotes/clone.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/operation/integrate/rebase_plan.h"
#include "zorv_git/refs_view/pull_request.h"

namespace zorv_git::operation {

// The conflict view's file, and the operation that left it conflicted.
struct ConflictView {
  std::expected<std::optional<conflict::ConflictFile>, conflict::ConflictError> file;
  std::optional<InProgressOperation> in_progress;
};
ConflictView load_conflict_view(const std::filesystem::path& work_tree, const std::string& path);

// The in-progress banner: the operation, and how far a rebase has come.
struct InProgressBanner {
  std::optional<InProgressOperation> operation;
  std::optional<integrate::RebaseProgress> rebase;
  bool operator==(const InProgressBanner&) const = default;
};
InProgressBanner in_progress_banner(const std::filesystem::path& work_tree);

// The clone sheet's clone: checked, then submitted on a runner of its own.
std::expected<OperationHandle, CloneError> clone_checked(const std::string& url,
                                                         const std::filesystem::path& destination,
                                                         const RepoWorkers& pool, std::shared_ptr<CommandLog> log);

// Opens an address in the browser; an error when the browser could not be started.
using BrowserOpener = std::function<std::expected<void, zorv_base::BoxedError>(const std::string& url)>;

struct PullRequestOutcome {
  enum class Code : uint8_t { Opened = 0, NothingToCompare = 1, Failed = 2 };
  Code code = Code::Opened;
  zorv_base::BoxedError error;  // Failed
};

// Opens the branch's compare page against the remote's default branch. Only an address of the
// hosting site rebuilt from its parsed parts is ever handed to the browser.
PullRequestOutcome open_pull_request(const refs_view::PullRequestTarget& target, const std::filesystem::path& work_tree,
                                     const BrowserOpener& open);

}  // namespace zorv_git::operation
