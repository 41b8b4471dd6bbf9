#include "zorv_git/operation/remotes/push_target.h"

#include <git2.h>

#include <algorithm>
#include <vector>

#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/refs_view/head.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {

std::string PushTargetError::message() const {
  if (const auto* git = as<Git>()) return git->error.message();
  if (as<Detached>()) return "HEAD is detached, so there is no branch to push";
  return "this repository has no remote to push to";
}

std::string PushTargetError::debug() const {
  if (const auto* git = as<Git>()) return "Git(" + git->error.debug() + ")";
  if (as<Detached>()) return "Detached";
  return "NoRemote";
}

namespace {

std::optional<std::string> config_text(git_config* config, const std::string& key) {
  git_buf value = GIT_BUF_INIT;
  std::optional<std::string> out;
  if (git_config_get_string_buf(&value, config, key.c_str()) == 0 && value.size > 0) {
    out = zorv_base::lossy_utf8(std::string_view(value.ptr, value.size));
  }
  git_buf_dispose(&value);
  return out;
}

// The remotes with a URL, sorted, as git lists them. Read entry by entry: the library's own
// listing matches keys with a regular expression whose match data it leaks.
std::vector<std::string> remote_names(git_config* config) {
  std::vector<std::string> names;
  git_config_iterator* raw = nullptr;
  if (git_config_iterator_new(&raw, config) != 0) return names;
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, raw) == 0) {
    std::string_view key = entry->name;
    if (!key.starts_with("remote.")) continue;
    key.remove_prefix(7);
    size_t dot = key.rfind('.');
    if (dot == std::string_view::npos) continue;
    std::string_view variable = key.substr(dot + 1);
    if (variable == "url" || variable == "pushurl") names.push_back(zorv_base::lossy_utf8(key.substr(0, dot)));
  }
  git_config_iterator_free(raw);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::expected<PushTarget, PushTargetError> push_target(const std::filesystem::path& work_tree) {
  auto opened = GitRepo::open(work_tree);
  if (!opened) return std::unexpected(PushTargetError::Git{std::move(opened.error())});
  auto repo = opened->local();
  if (!repo) return std::unexpected(PushTargetError::Git{std::move(repo.error())});

  refs_view::HeadState head = refs_view::read_head(repo->get());
  if (!head.is_branch() && !head.is_unborn()) return std::unexpected(PushTargetError::Detached{});
  PushTarget target;
  target.branch = head.name;

  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo->get()) != 0) {
    return std::unexpected(PushTargetError::NoRemote{});
  }
  git2::Config config(raw_config);

  git_reference* raw_ref = nullptr;
  if (git_reference_lookup(&raw_ref, repo->get(), ("refs/heads/" + head.name).c_str()) == 0) {
    git2::Reference keep(raw_ref);
    if (auto upstream = loader::upstream_of(repo->get(), "refs/heads/" + head.name)) {
      target.upstream = zorv_base::lossy_utf8(loader::short_ref_name(*upstream));
    }
  }
  for (const std::string& key :
       {"branch." + head.name + ".pushRemote", std::string("remote.pushDefault"), "branch." + head.name + ".remote"}) {
    if (auto remote = config_text(config.get(), key)) {
      target.remote = std::move(*remote);
      return target;
    }
  }
  std::vector<std::string> remotes = remote_names(config.get());
  if (remotes.empty()) return std::unexpected(PushTargetError::NoRemote{});
  target.remote = std::find(remotes.begin(), remotes.end(), "origin") != remotes.end() ? "origin" : remotes.front();
  return target;
}

}  // namespace zorv_git::operation
