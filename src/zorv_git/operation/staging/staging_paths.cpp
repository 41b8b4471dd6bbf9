/*
 * Builds argument lists for git steps that act on paths, checks from the text alone that a path
 * stays inside the work tree, and moves files to the trash through GIO. The check runs when a path
 * is added to a list and again just before each file is trashed. Failures come back as values, so
 * a caller has to look at the result before relying on the work being done.
 */
#include "zorv_git/operation/staging/staging_paths.h"

#include <gio/gio.h>

#include <memory>

namespace zorv_git::operation {

// Each path stays one argument, so spaces need no quoting, and absent stdin_bytes remain distinct
// from empty ones.
std::vector<GitStep> GitStep::with_paths(std::initializer_list<std::string_view> fixed,
                                         const std::vector<std::string>& paths,
                                         std::optional<std::string> stdin_bytes) {
  GitStep step;
  step.args.reserve(fixed.size() + paths.size());
  for (auto arg : fixed) step.args.emplace_back(arg);
  step.args.insert(step.args.end(), paths.begin(), paths.end());
  step.stdin_bytes = std::move(stdin_bytes);
  return {std::move(step)};
}

bool is_work_tree_path(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  bool first = true;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty()) continue;
    // "./x" fails on its first name, while "a/./b" passes because "." is not first there.
    if (name == ".." || (first && name == ".")) return false;
    first = false;
  }
  return true;
}

namespace staging {

std::expected<bool, StepFailure> run_with_paths(StepRunner& runner, std::array<std::string_view, 4> fixed,
                                                const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  std::vector<std::string> args(fixed.begin(), fixed.end());
  args.insert(args.end(), paths.begin(), paths.end());
  auto ran = runner.run(std::move(args));
  if (!ran) return std::unexpected(std::move(ran.error()));
  return true;
}

std::expected<void, SelectionError> add_path(std::vector<std::string>& paths, std::string_view path) {
  if (!is_work_tree_path(path)) return std::unexpected(SelectionError::OutsideWorkTree{std::string(path)});
  // Compared byte for byte, so "a//b" and "a/b" count as two paths; the order of first adding is
  // kept.
  for (const auto& p : paths) {
    if (p == path) return {};
  }
  paths.emplace_back(path);
  return {};
}

SelectionError file_changed_error(std::string path) { return SelectionError::ChangedSinceShown{std::move(path)}; }

std::expected<void, SelectionError> move_to_trash(const std::filesystem::path& work_tree,
                                                  const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // Checked inside the loop, so paths before a refused one are already in the trash when the
    // error returns.
    if (!is_work_tree_path(path)) return std::unexpected(SelectionError::OutsideWorkTree{path});
    std::string relative = path;
    while (relative.ends_with('/')) relative.pop_back();
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path((work_tree / relative).c_str()),
                                                           &g_object_unref);
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
      // The text is copied out before the GError that owns it is freed.
      std::string message = error && error->message ? error->message : "failed";
      if (error) g_error_free(error);
      return std::unexpected(SelectionError::TrashFailed{path, zorv_base::error_text(message)});
    }
  }
  return {};
}

}  // namespace staging
}  // namespace zorv_git::operation
