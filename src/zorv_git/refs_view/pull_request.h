#pragma once

// The pull-request page of a branch on the hosting site: which remote and which branch on it
// a pull request would come from, the repository's web address there, and its compare page.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zorv_base/variant_error.h"

namespace zorv_git::refs_view {

// The hosting site's two host names: its web host (which also makes the page addresses) and
// its SSH host.
inline constexpr std::string_view kHostingWebHost = "github.com";
inline constexpr std::string_view kHostingSshHost = "ssh.github.com";

struct PullRequestTarget {
  std::string remote;
  std::string url;     // "https://" web host "/" owner "/" repository
  std::string branch;  // the upstream branch's name on the remote

  // The compare page of the branch, against `base` when it is another branch.
  std::string compare_url(const std::optional<std::string>& base) const;
  bool operator==(const PullRequestTarget&) const = default;
};

struct PullRequestTargetErrorCases {
  struct NotALocalBranch {
    std::string name;
  };
  struct NoUpstream {
    std::string branch;
  };
  struct NotOnHostingSite {
    std::string remote;
  };
  using Variant = std::variant<NotALocalBranch, NoUpstream, NotOnHostingSite>;
};

class PullRequestTargetError : public zorv_base::VariantError<PullRequestTargetErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

// What the target is read from: the local branches with their upstreams ("remote/branch")
// and the remotes with their URLs, as the refs snapshot lists them.
struct BranchUpstream {
  std::string name;
  std::optional<std::string> upstream;
};
struct RemoteUrl {
  std::string name;
  std::optional<std::string> url;
};

std::expected<PullRequestTarget, PullRequestTargetError> pull_request_target(std::span<const BranchUpstream> branches,
                                                                             std::span<const RemoteUrl> remotes,
                                                                             std::string_view branch);

// The repository's web address, rebuilt from the host and owner/name read out of a remote
// URL on the hosting site; nothing for any other URL.
std::optional<std::string> repository_web_url(std::string_view url);

// Whether the address is a repository's web address on the hosting site: "https://", the web
// host, "/", an owner and "/" a repository name, nothing else.
bool is_repository_web_url(std::string_view url);

// The branch the remote's HEAD names ("refs/remotes/<remote>/HEAD").
std::optional<std::string> remote_default_branch(const std::string& remote, const std::filesystem::path& work_tree);

// Letters, digits and "-._~/" as they are; every other byte as %XX.
std::string percent_encode(std::string_view text);

}  // namespace zorv_git::refs_view
