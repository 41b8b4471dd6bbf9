/*
 * Works out where a pull request for a local branch would come from and builds the web addresses
 * for it. pull_request_target goes from the branch to its upstream, from there to the remote, and
 * through repository_web_url to the site's address; each step that fails has its own error. The
 * resulting target makes the compare page, for which remote_default_branch can supply a base.
 * Addresses are rebuilt from checked parts, so the remote's URL is not copied into them.
 */
#include "zorv_git/refs_view/pull_request.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"
#include "zorv_git/unicode.h"

namespace zorv_git::refs_view {

namespace {

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A slash is not allowed, which is how callers that split at the first "/" reject paths with a
// third segment.
bool is_name(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// A repository name never ends in ".git": the address of "o/r.git" is read as "o/r", so a web
// address naming one could not be read back as itself.
bool is_repository_name(std::string_view part) { return is_name(part) && !part.ends_with(".git"); }

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~') {
      out += c;
    } else {
      // The cast matters where char is signed: byte 0xC3 would be -61 and print as "%-3D" instead
      // of "%C3".
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string PullRequestTarget::compare_url(const std::optional<std::string>& base) const {
  std::string out = url + "/compare/";
  // With base "main" and branch "topic/x" the address ends in "/compare/main...topic/x?expand=1";
  // with no base, or the branch itself as base, in "/compare/topic/x?expand=1".
  if (base && *base != branch) out += percent_encode(*base) + "...";
  return out + percent_encode(branch) + "?expand=1";
}

std::string PullRequestTargetError::message() const {
  if (const auto* e = as<NotALocalBranch>()) return fmt::format("there is no local branch named {}", e->name);
  if (const auto* e = as<NoUpstream>()) return fmt::format("{} has no upstream branch on a remote", e->branch);
  // The two cases above have returned, so the variant holds the third and std::get cannot throw.
  return fmt::format("the remote {} is not a repository on {}", std::get<NotOnHostingSite>(value_).remote,
                     kHostingWebHost);
}

std::string PullRequestTargetError::debug() const {
  using zorv_base::log::debug_form;
  if (const auto* e = as<NotALocalBranch>()) return fmt::format("NotALocalBranch({})", debug_form(e->name));
  if (const auto* e = as<NoUpstream>()) return fmt::format("NoUpstream({})", debug_form(e->branch));
  return fmt::format("NotOnHostingSite({})", debug_form(std::get<NotOnHostingSite>(value_).remote));
}

std::optional<std::string> repository_web_url(std::string_view url) {
  url = unicode::trim(url);
  std::string_view authority, path;
  if (size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    std::string_view scheme = url.substr(0, scheme_end);
    if (scheme != "ssh" && scheme != "git" && scheme != "http" && scheme != "https" && scheme != "git+ssh") {
      return std::nullopt;
    }
    std::string_view rest = url.substr(scheme_end + 3);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    authority = rest.substr(0, slash), path = rest.substr(slash + 1);
  } else {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    authority = url.substr(0, colon), path = url.substr(colon + 1);
  }
  // Drops the user part, up to the last "@".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Cuts off a port; without a colon, find gives npos and substr keeps the whole text.
  std::string host(authority.substr(0, authority.find(':')));
  if (host.empty()) return std::nullopt;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (host != kHostingWebHost && host != kHostingSshHost) return std::nullopt;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  // Removes one suffix only: "o/r.git.git" leaves "r.git", which is_repository_name then refuses.
  if (path.ends_with(".git")) path.remove_suffix(4);
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view owner = path.substr(0, slash), name = path.substr(slash + 1);
  if (!is_name(owner) || !is_repository_name(name)) return std::nullopt;
  // Only what was read out of the URL goes into the address, under a fixed scheme and host.
  return fmt::format("https://{}/{}/{}", kHostingWebHost, owner, name);
}

bool is_repository_web_url(std::string_view url) {
  std::string prefix = fmt::format("https://{}/", kHostingWebHost);
  // Nothing is normalised here, unlike in repository_web_url: a trailing slash, a port or capitals
  // in the host make the answer false.
  if (!url.starts_with(prefix)) return false;
  url.remove_prefix(prefix.size());
  size_t slash = url.find('/');
  return slash != std::string_view::npos && is_name(url.substr(0, slash)) && is_repository_name(url.substr(slash + 1));
}

std::expected<PullRequestTarget, PullRequestTargetError> pull_request_target(std::span<const BranchUpstream> branches,
                                                                             std::span<const RemoteUrl> remotes,
                                                                             std::string_view branch) {
  const BranchUpstream* local = nullptr;
  for (const auto& b : branches) {
    if (b.name == branch) {
      local = &b;
      break;
    }
  }
  if (local == nullptr) return std::unexpected(PullRequestTargetError::NotALocalBranch{std::string(branch)});
  if (!local->upstream) return std::unexpected(PullRequestTargetError::NoUpstream{std::string(branch)});
  const RemoteUrl* remote = nullptr;
  for (const auto& r : remotes) {
    // Remote names may contain slashes, so the longest match wins. With remotes "a" and "a/b",
    // upstream "a/b/topic" is branch "topic" on "a/b", not "b/topic" on "a". The added "/" keeps
    // "a" from matching "ab/topic".
    if (local->upstream->starts_with(r.name + "/") && (remote == nullptr || r.name.size() > remote->name.size())) {
      remote = &r;
    }
  }
  // An upstream that belongs to none of the remotes is reported like a missing one.
  if (remote == nullptr) return std::unexpected(PullRequestTargetError::NoUpstream{std::string(branch)});
  std::optional<std::string> web = remote->url ? repository_web_url(*remote->url) : std::nullopt;
  if (!web) return std::unexpected(PullRequestTargetError::NotOnHostingSite{remote->name});
  // The extra 1 skips the slash after the remote's name.
  return PullRequestTarget{remote->name, std::move(*web), local->upstream->substr(remote->name.size() + 1)};
}

std::optional<std::string> remote_default_branch(const std::string& remote, const std::filesystem::path& work_tree) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo->get(), ("refs/remotes/" + remote + "/HEAD").c_str()) != 0) return std::nullopt;
  git2::Reference head(raw);
  // A direct reference has no symbolic target, and the call below would return null for it.
  if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
  std::string target = zorv_base::lossy_utf8(git_reference_symbolic_target(head.get()));
  std::string prefix = "refs/remotes/" + remote + "/";
  // For remote "origin", "refs/remotes/origin/main" gives "main"; a target under another remote
  // gives nothing.
  if (!target.starts_with(prefix)) return std::nullopt;
  return target.substr(prefix.size());
}

}  // namespace zorv_git::refs_view
