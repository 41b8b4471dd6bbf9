#include "zorv_git/operation/view_jobs/view_jobs.h"

#include <fmt/format.h>

#include "zorv_git/workers.h"

namespace zorv_git::operation {

ConflictView load_conflict_view(const std::filesystem::path& work_tree, const std::string& path) {
  std::expected<std::optional<conflict::ConflictFile>, conflict::ConflictError> file = std::nullopt;
  try {
    file = conflict::ConflictFile::load(work_tree, path);
  } catch (...) {
    // Memory ran out, or what the file held broke a reader: a read that failed.
    file = std::unexpected(
        conflict::ConflictError::Read{path, zorv_base::error_text(failure_text(std::current_exception()))});
  }
  return ConflictView{std::move(file), in_progress_at(work_tree)};
}

InProgressBanner in_progress_banner(const std::filesystem::path& work_tree) {
  InProgressBanner banner{in_progress_at(work_tree), std::nullopt};
  if (banner.operation == InProgressOperation::Rebase) banner.rebase = integrate::rebase_progress(work_tree);
  return banner;
}

std::expected<OperationHandle, CloneError> clone_checked(const std::string& url,
                                                         const std::filesystem::path& destination,
                                                         const RepoWorkers& pool, std::shared_ptr<CommandLog> log) {
  auto request = check_clone(url, destination);
  if (!request) return std::unexpected(std::move(request.error()));
  return clone(*request, pool, std::move(log));
}

PullRequestOutcome open_pull_request(const refs_view::PullRequestTarget& target, const std::filesystem::path& work_tree,
                                     const BrowserOpener& open) {
  using Code = PullRequestOutcome::Code;
  std::optional<std::string> base = refs_view::remote_default_branch(target.remote, work_tree);
  if (base == target.branch) return {Code::NothingToCompare, nullptr};
  // The target may come from anywhere: its address must be one this layer would have made.
  if (!refs_view::is_repository_web_url(target.url)) {
    return {Code::Failed,
            zorv_base::error_text(fmt::format("\u201c{}\u201d is not a repository page on {}, so it was not opened",
                                              target.url, refs_view::kHostingWebHost))};
  }
  auto opened = open(target.compare_url(base));
  if (!opened) return {Code::Failed, std::move(opened.error())};
  return {Code::Opened, nullptr};
}

}  // namespace zorv_git::operation
