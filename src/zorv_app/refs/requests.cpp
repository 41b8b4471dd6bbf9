/*
 * Turns a snapshot of refs into menu rows, most of them tied to a branch or tag request. Each
 * request is a plain value handed to the caller's runner while the menu is being built; the action
 * it returns is stored in the row, so nothing is checked out, pushed or deleted here. A single
 * ref's rows are sorted into four lists, which joined flattens with separators. The branch
 * switcher builds one flat list instead, but shares the row helpers, the row cap and the choice of
 * request for a remote branch.
 */
#include "zorv_app/refs/requests.h"

#include <fmt/format.h>

#include <algorithm>

#include "zorv_app/repo/short_id.h"
#include "zorv_base/utf8.h"

namespace zorv_app::refs {

namespace {

frame::SharedString label_text(std::string s) { return frame::SharedString(std::move(s)); }

MenuItem action(std::string label, zorv_ui::components::menu::MenuAction fn) {
  return MenuItem::make_action(label_text(std::move(label)), std::move(fn));
}

// The row is made without an action, so the detail text is what tells the user why it cannot be
// used.
MenuItem disabled(std::string label, std::string detail) {
  MenuItem item = MenuItem::make_action(label_text(std::move(label)));
  item.disabled = true;
  item.detail = label_text(std::move(detail));
  return item;
}

// One remote: one row naming it; several: a submenu of them; none: a disabled row.
template <class Make>
MenuItem remote_choice(const std::string& label, const std::string& suffix, const std::vector<std::string>& remotes,
                       Make make) {
  // The label must read on into a remote's name: "Delete v1 from" with the suffix "…" becomes
  // "Delete v1 from a remote…" here, "Delete v1 from origin…" for one remote, and the title of a
  // submenu holding "origin…" and "mirror…" for two.
  if (remotes.empty()) return disabled(fmt::format("{} a remote{}", label, suffix), "No remote");
  if (remotes.size() == 1) return action(fmt::format("{} {}{}", label, remotes.front(), suffix), make(remotes.front()));
  std::vector<MenuItem> rows;
  for (const auto& remote : remotes) rows.push_back(action(remote + suffix, make(remote)));
  return MenuItem::submenu(label_text(label), std::move(rows));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_remote_ref(
    std::string_view full, const std::vector<zorv_git::refs_view::RemoteEntry>& remotes) {
  // Length of the longest listed remote name that is followed by "/" in full; 0 means none fits.
  // For "origin/mirror/main" with remotes origin and origin/mirror it goes from 6 to 13, giving
  // the branch "main". The size check comes before the index so that full[remote.name.size()]
  // stays in range.
  size_t best = 0;
  for (const auto& remote : remotes)
    if (remote.name.size() > best && full.size() > remote.name.size() && full.starts_with(remote.name) &&
        full[remote.name.size()] == '/')
      best = remote.name.size();
  if (best == 0) {
    const size_t slash = full.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    best = slash;
  }
  std::string remote(full.substr(0, best));
  std::string branch(full.substr(best + 1));
  // "origin/" leaves an empty branch and "/x" an empty remote; neither names a remote branch.
  if (remote.empty() || branch.empty()) return std::nullopt;
  return std::pair{std::move(remote), std::move(branch)};
}

BranchRequest checkout_remote_request(const std::vector<zorv_git::refs_view::BranchEntry>& locals,
                                      const std::string& remote, const std::string& branch) {
  // Only the name decides, not the local branch's upstream: origin's "main" with a local "main"
  // gives CheckoutAndUpdate{main, origin, main}.
  for (const auto& local : locals)
    if (local.name == branch) return branch::CheckoutAndUpdate{branch, remote, branch};
  return branch::Checkout{CheckoutTarget::remote_branch(remote, branch)};
}

void more_item(std::vector<MenuItem>& rows, size_t n) {
  if (n > 0) rows.push_back(disabled(fmt::format("{} more", n), "Listed in the sidebar"));
}

std::array<std::vector<MenuItem>, 4> ref_menu_entries(const RefsSnapshot& refs,
                                                      const std::filesystem::path& open_work_tree, RefKind kind,
                                                      const std::string& name, const EntryRunner& run) {
  std::array<std::vector<MenuItem>, 4> lists;
  if (kind == RefKind::LocalBranch) {
    // Points into refs.branches and stays null when the snapshot lacks the name. The create rows,
    // which need the tip, are then left out, while checkout, rename and delete are still offered.
    const zorv_git::refs_view::BranchEntry* branch = nullptr;
    for (const auto& b : refs.branches)
      if (b.name == name) branch = &b;
    std::optional<std::string> elsewhere;
    for (const auto& w : refs.worktrees) {
      // The open work tree is skipped because its branch is already covered by is_head below; only
      // a different worktree should block the rows.
      if (w.is_current || zorv_git::refs_view::same_path(w.path, open_work_tree)) continue;
      if (!w.head.is_branch() || w.head.name != name) continue;
      // filename() is empty for a path ending in a slash, so the whole path is shown then. Paths
      // need not be valid UTF-8, hence the lossy conversion.
      std::string folder = w.path.filename().empty() ? w.path.native() : w.path.filename().native();
      elsewhere = "Checked out in the worktree " + zorv_base::lossy_utf8(folder);
      break;
    }
    const bool current = branch && branch->is_head;
    // Being checked out here takes precedence over being checked out elsewhere. The item arrives
    // already built, so the runner has been called even when the row ends up disabled and the item
    // is dropped.
    auto guarded = [&](std::string label, MenuItem item) {
      if (current) return disabled(std::move(label), "Checked out");
      if (elsewhere) return disabled(std::move(label), *elsewhere);
      return item;
    };
    const std::string checkout = fmt::format("Checkout {}", name);
    lists[0].push_back(guarded(checkout, action(checkout, run.branch(branch::Checkout{CheckoutTarget::local(name)}))));
    if (branch) {
      const StartPoint at{StartPoint::Kind::Ref, name, branch->tip};
      lists[1].push_back(action(fmt::format("Create branch at {}…", name), run.branch(branch::Create{at})));
      lists[1].push_back(action(fmt::format("Create tag at {}…", name), run.tag(tag::Create{at})));
    }
    lists[2].push_back(action(fmt::format("Rename {}…", name), run.branch(branch::Rename{name})));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& remote : refs.remotes)
      for (const auto& b : remote.branches)
        if (b.name != "HEAD") pairs.emplace_back(remote.name, b.name);
    // Branches with the same name go first, before the cap is applied, so the likely upstream is
    // not cut off by a long list. The rest keep their snapshot order.
    std::stable_partition(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == name; });
    const std::optional<std::string> upstream = branch ? branch->upstream : std::nullopt;
    const std::string unset = fmt::format("Unset upstream of {}", name);
    if (!pairs.empty()) {
      std::vector<MenuItem> rows;
      for (size_t i = 0; i < pairs.size() && i < kMenuRefRows; ++i) {
        const auto& [remote, b] = pairs[i];
        MenuItem row = action(remote + "/" + b, run.branch(branch::SetUpstream{name, remote, b}));
        row.checked = upstream && *upstream == remote + "/" + b;
        rows.push_back(std::move(row));
      }
      // The comparison guards the unsigned subtraction, which would wrap to a huge count with
      // fewer than 24 pairs. With 30 pairs, 6 are reported.
      more_item(rows, pairs.size() > kMenuRefRows ? pairs.size() - kMenuRefRows : 0);
      if (upstream) {
        rows.push_back(MenuItem::separator());
        rows.push_back(action(unset, run.branch(branch::UnsetUpstream{name})));
      }
      lists[2].push_back(MenuItem::submenu(label_text(fmt::format("Set upstream of {}", name)), std::move(rows)));
    } else {
      lists[2].push_back(disabled(fmt::format("Set upstream of {}", name), "No remote branches"));
      // Without a submenu to hold it, unsetting gets its own row, so an upstream can still be
      // removed when no remote branches are listed.
      if (upstream) lists[2].push_back(action(unset, run.branch(branch::UnsetUpstream{name})));
    }
    const std::string remove = fmt::format("Delete {}", name);
    MenuItem del = guarded(remove, action(remove, run.branch(branch::Delete{name})));
    // A guarded row is left unmarked, since danger is meant for a delete that can run.
    if (!del.disabled) del.danger = true;
    lists[3].push_back(std::move(del));
  } else if (kind == RefKind::RemoteBranch) {
    auto split = split_remote_ref(name, refs.remotes);
    // All four lists are still empty here, so joined gives an empty menu for a remote's HEAD or a
    // name that does not split.
    if (!split || split->second == "HEAD") return lists;
    const auto& [remote, b] = *split;
    lists[0].push_back(action(fmt::format("Checkout {}", name), run.branch(checkout_remote_request(refs.branches, remote, b))));
    // The tip has to come from the snapshot; a branch not listed there gets no create row but
    // keeps checkout and delete.
    for (const auto& r : refs.remotes) {
      if (r.name != remote) continue;
      for (const auto& rb : r.branches) {
        if (rb.name != b) continue;
        lists[1].push_back(action(fmt::format("Create branch at {}…", name),
                                  run.branch(branch::Create{StartPoint{StartPoint::Kind::Ref, name, rb.tip}})));
      }
    }
    MenuItem del = action(fmt::format("Delete {} from {}…", b, remote), run.branch(branch::DeleteFromRemote{remote, b}));
    del.danger = true;
    lists[3].push_back(std::move(del));
  } else if (kind == RefKind::Tag) {
    std::vector<std::string> remotes;
    for (const auto& r : refs.remotes) remotes.push_back(r.name);
    std::stable_partition(remotes.begin(), remotes.end(), [](const std::string& r) { return r == "origin"; });
    // The lambdas capture by reference, which holds because remote_choice calls them before it
    // returns.
    lists[0].push_back(remote_choice(fmt::format("Push {} to", name), "", remotes,
                                     [&](const std::string& r) { return run.tag(tag::Push{name, r}); }));
    lists[0].push_back(
        remote_choice("Push all tags to", "", remotes, [&](const std::string& r) { return run.tag(tag::PushAll{r}); }));
    MenuItem del = action(fmt::format("Delete tag {}…", name), run.tag(tag::Delete{name}));
    del.danger = true;
    lists[3].push_back(std::move(del));
    MenuItem remote_del = remote_choice(fmt::format("Delete {} from", name), "…", remotes,
                                        [&](const std::string& r) { return run.tag(tag::DeleteFromRemote{name, r}); });
    remote_del.danger = true;
    lists[3].push_back(std::move(remote_del));
  }
  return lists;
}

std::vector<MenuItem> joined(std::array<std::vector<MenuItem>, 4> lists) {
  std::vector<MenuItem> out;
  // A separator is added only before a non-empty list that follows earlier rows, so none leads,
  // trails or doubles. Lists of 1, 0, 2 and 0 rows give 4 rows.
  for (auto& list : lists) {
    if (list.empty()) continue;
    if (!out.empty()) out.push_back(MenuItem::separator());
    for (auto& item : list) out.push_back(std::move(item));
  }
  return out;
}

std::vector<MenuItem> switcher_entries(const RefsSnapshot& refs, const EntryRunner& run,
                                       const std::function<MenuItem(const std::string& branch)>& pull_request) {
  std::vector<MenuItem> rows;
  for (size_t i = 0; i < refs.branches.size() && i < kMenuRefRows; ++i) {
    const auto& b = refs.branches[i];
    if (b.is_head) {
      // The checked-out branch is shown with a check mark and no action, as there is nothing to
      // switch to.
      MenuItem row = MenuItem::make_action(label_text(b.name));
      row.checked = true;
      rows.push_back(std::move(row));
    } else {
      rows.push_back(action(b.name, run.branch(branch::Checkout{CheckoutTarget::local(b.name)})));
    }
  }
  more_item(rows, refs.branches.size() > kMenuRefRows ? refs.branches.size() - kMenuRefRows : 0);
  bool remotes_with_branches = false;
  for (const auto& r : refs.remotes) remotes_with_branches |= !r.branches.empty();
  if (!refs.branches.empty() && remotes_with_branches) rows.push_back(MenuItem::separator());
  for (const auto& r : refs.remotes) {
    if (r.branches.empty()) continue;
    std::vector<MenuItem> sub;
    size_t listed = 0;
    size_t beyond = 0;
    for (const auto& b : r.branches) {
      if (b.name == "HEAD") continue;
      // HEAD is skipped before this test, so it neither uses up a row nor adds to the "more"
      // count.
      if (listed == kMenuRefRows) {
        ++beyond;
        continue;
      }
      sub.push_back(action(b.name, run.branch(checkout_remote_request(refs.branches, r.name, b.name))));
      ++listed;
    }
    more_item(sub, beyond);
    rows.push_back(MenuItem::submenu(label_text(r.name), std::move(sub)));
  }
  rows.push_back(MenuItem::separator());
  // An empty function, the default, adds no row. With a detached HEAD no branch has is_head, so
  // none is added either.
  if (pull_request) {
    for (const auto& b : refs.branches)
      if (b.is_head) rows.push_back(pull_request(b.name));
  }
  // A default StartPoint has Kind::Head, so the new branch starts at HEAD.
  rows.push_back(action("New branch…", run.branch(branch::Create{StartPoint{}})));
  return rows;
}

}  // namespace zorv_app::refs
