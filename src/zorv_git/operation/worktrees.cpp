#include "zorv_git/operation/worktrees.h"

#include "zorv_base/overloaded.h"
#include "zorv_base/utf8.h"

namespace zorv_git::operation {

using zorv_base::Overloaded;

namespace {

std::string path_text(const std::filesystem::path& path) { return zorv_base::lossy_utf8(path.native()); }

OperationRequest worktree_request(const char* verb, const std::filesystem::path& path, std::vector<std::string> args) {
  OperationRequest request =
      OperationRequest(std::string(verb) + " worktree " + worktree_label(path)).with_step(std::move(args));
  request.changes = ChangeFlags::REFS;
  return request;
}

}  // namespace

std::string worktree_label(const std::filesystem::path& path) {
  std::string text = path_text(path);
  std::string_view rest = text;
  // Trailing separators and "." components name no folder of their own.
  while (true) {
    if (rest.size() > 1 && rest.ends_with('/')) {
      rest.remove_suffix(1);
    } else if (rest.ends_with("/.")) {
      rest.remove_suffix(2);
    } else {
      break;
    }
  }
  size_t slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (name.empty() || name == ".." || name == ".") return text;
  return std::string(name);
}

OperationRequest add_worktree(const std::filesystem::path& path, const WorktreeStart& start) {
  std::vector<std::string> before, after;
  std::optional<std::string> new_branch;
  std::visit(Overloaded{
                 [&](const WorktreeStart::Existing& s) { after.push_back(s.commitish); },
                 [&](const WorktreeStart::NewBranch& s) {
                   before = {"-b", s.name};
                   if (s.start_point) after.push_back(*s.start_point);
                   new_branch = s.name;
                 },
                 [&](const WorktreeStart::Detached& s) {
                   before = {"--detach"};
                   after.push_back(s.id.hex());
                 },
             },
             start.value);
  std::vector<std::string> args = {"worktree", "add"};
  args.insert(args.end(), before.begin(), before.end());
  args.emplace_back("--");
  args.push_back(path_text(path));
  args.insert(args.end(), after.begin(), after.end());

  OperationRequest request("Add worktree " + worktree_label(path));
  if (new_branch) {
    request = std::move(request).with_step({"check-ref-format", "--branch", *new_branch});
    request.refs.push_back("refs/heads/" + *new_branch);
  }
  request = std::move(request).with_step(std::move(args));
  request.changes = ChangeFlags::REFS;
  return request;
}

OperationRequest lock_worktree(const std::filesystem::path& path) {
  return worktree_request("Lock", path, {"worktree", "lock", "--", path_text(path)});
}

OperationRequest unlock_worktree(const std::filesystem::path& path) {
  return worktree_request("Unlock", path, {"worktree", "unlock", "--", path_text(path)});
}

OperationRequest remove_worktree(const std::filesystem::path& path, bool force) {
  std::vector<std::string> args = {"worktree", "remove"};
  if (force) args.emplace_back("--force");
  args.emplace_back("--");
  args.push_back(path_text(path));
  return worktree_request("Remove", path, std::move(args));
}

}  // namespace zorv_git::operation
