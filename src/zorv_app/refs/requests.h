#pragma once

// What the branch and tag entries ask of the branch and tag actions, and the ref menu entries
// built from the refs snapshot: checkout and push, create-at, rename and upstream, delete.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"
#include "zorv_git/operation/branches/checkout_target.h"
#include "zorv_git/refs_view/snapshot.h"
#include "zorv_ui/components/menu.h"

namespace zorv_app::refs {

using zorv_git::Oid;
using zorv_git::loader::RefKind;
using zorv_git::operation::CheckoutTarget;
using zorv_git::refs_view::RefsSnapshot;
using zorv_ui::components::menu::MenuItem;

// Where a new branch or tag starts: HEAD, a commit, or a ref shown by name with its commit.
struct StartPoint {
  enum class Kind : uint8_t { Head, Commit, Ref };
  Kind kind = Kind::Head;
  std::string name;  // Ref
  Oid id;            // Commit and Ref
  bool operator==(const StartPoint&) const = default;
};

namespace branch {
struct Checkout {
  CheckoutTarget target;
};
struct CheckoutAndUpdate {
  std::string local, remote, branch;
};
struct Create {
  StartPoint at;
};
struct Rename {
  std::string name;
};
struct Delete {
  std::string name;
};
struct DeleteFromRemote {
  std::string remote, branch;
};
struct SetUpstream {
  std::string local, remote, branch;
};
struct UnsetUpstream {
  std::string local;
};
}  // namespace branch
using BranchRequest = std::variant<branch::Checkout, branch::CheckoutAndUpdate, branch::Create, branch::Rename,
                                   branch::Delete, branch::DeleteFromRemote, branch::SetUpstream, branch::UnsetUpstream>;

namespace tag {
struct Create {
  StartPoint at;
};
struct Push {
  std::string name, remote;
};
struct PushAll {
  std::string remote;
};
struct Delete {
  std::string name;
};
struct DeleteFromRemote {
  std::string name, remote;
};
}  // namespace tag
using TagRequest = std::variant<tag::Create, tag::Push, tag::PushAll, tag::Delete, tag::DeleteFromRemote>;

// "{remote}/{branch}" split by the listed remotes (the longest that fits wins; else at the
// first "/"); none without a "/" or with an empty part.
std::optional<std::pair<std::string, std::string>> split_remote_ref(
    std::string_view full, const std::vector<zorv_git::refs_view::RemoteEntry>& remotes);
// A local branch of the same name is checked out and updated; else the remote branch.
BranchRequest checkout_remote_request(const std::vector<zorv_git::refs_view::BranchEntry>& locals,
                                      const std::string& remote, const std::string& branch);

// How an entry runs what it asks.
struct EntryRunner {
  std::function<zorv_ui::components::menu::MenuAction(BranchRequest)> branch;
  std::function<zorv_ui::components::menu::MenuAction(TagRequest)> tag;
};

inline constexpr size_t kMenuRefRows = 24;
// A disabled "{n} more" row with the detail "Listed in the sidebar", when n is above 0.
void more_item(std::vector<MenuItem>& rows, size_t n);

// The four lists of a ref's entries: checkout and push, create-at, rename and upstream, delete.
// `open_work_tree` is the repository's own work tree (another one holding a branch disables it).
std::array<std::vector<MenuItem>, 4> ref_menu_entries(const RefsSnapshot& refs,
                                                      const std::filesystem::path& open_work_tree, RefKind kind,
                                                      const std::string& name, const EntryRunner& run);
// The lists as one menu, separated.
std::vector<MenuItem> joined(std::array<std::vector<MenuItem>, 4> lists);

// The branch switcher: local branches (the checked-out one marked), each remote's branches as
// a submenu, then the checked-out branch's pull-request entry (when one is given) and "New branch…".
std::vector<MenuItem> switcher_entries(const RefsSnapshot& refs, const EntryRunner& run,
                                       const std::function<MenuItem(const std::string& branch)>& pull_request = {});

}  // namespace zorv_app::refs
