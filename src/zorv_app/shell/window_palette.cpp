/*
 * Builds the command palette's entries from the window's state and a set of callbacks. Sections
 * are appended one after another in display order, with the ready-made commands between two blocks
 * that need a shown repository; other repositories and profiles follow with or without one. Menu
 * items and bare callbacks are both turned into entries by the same helper. A last pass drops
 * entries with an id already seen, so the order of the sections also decides which duplicate
 * survives.
 */
#include "zorv_app/shell/window_palette.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "zorv_app/repo/display_name.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/shell/kept_repos.h"

namespace zorv_app::shell {

namespace {

using commands::CommandGroup;
using palette::FlatMenuItem;
using palette::PaletteEntry;

// The item goes behind a pointer to const, so a new label has to be set before this call.
PaletteEntry item_entry(CommandGroup group, FlatMenuItem item) {
  return PaletteEntry::in_group(group, std::make_shared<const FlatMenuItem>(std::move(item)));
}

PaletteEntry callback_entry(CommandGroup group, std::string label, PaletteCallback callback) {
  FlatMenuItem item;
  item.label = frame::SharedString(std::move(label));
  item.action = std::make_shared<const zorv_ui::components::menu::MenuAction>(std::move(callback));
  return item_entry(group, std::move(item));
}

FlatMenuItem relabelled(FlatMenuItem item, std::string label) {
  item.label = frame::SharedString(std::move(label));
  return item;
}

std::string without_trailing_ellipsis(std::string label) {
  // In UTF-8 this one character takes three bytes, so the loop cuts by the size of the literal and
  // not by one. Three plain dots do not match.
  static constexpr std::string_view kEllipsis = "…";
  while (label.ends_with(kEllipsis)) label.resize(label.size() - kEllipsis.size());
  return label;
}

}  // namespace

// Apart from amend, the callbacks are factories: they are called here while the list is built, and
// what they return is stored in the entry without being run.
std::vector<PaletteEntry> window_palette_entries(PaletteInputs in, const PaletteCallbacks& callbacks) {
  std::vector<PaletteEntry> out;
  if (in.repo_shown) {
    if (in.conflict_path && callbacks.conflict) {
      const std::string& path = *in.conflict_path;
      const std::pair<ConflictChoice, std::string> choices[] = {
          {ConflictChoice::Ours, "Resolve " + path + " with ours"},
          {ConflictChoice::Theirs, "Resolve " + path + " with theirs"},
          {ConflictChoice::MarkResolved, "Mark " + path + " as resolved"},
          {ConflictChoice::MergeTool, "Open " + path + " in the merge tool"},
      };
      for (const auto& [choice, label] : choices) {
        out.push_back(callback_entry(CommandGroup::Changes, label, callbacks.conflict(choice, path)));
      }
    }
    for (auto& item : in.graph_items) out.push_back(item_entry(CommandGroup::Commit, std::move(item)));
    if (in.file_path) {
      for (auto& item : in.file_items) {
        // The text is copied out of the item before the item is moved on. "Blame" with README.md
        // open becomes "Blame: README.md".
        std::string label = std::string(item.label.view()) + ": " + *in.file_path;
        out.push_back(item_entry(CommandGroup::View, relabelled(std::move(item), std::move(label))));
      }
    }
  }
  for (auto& entry : in.commands) out.push_back(std::move(entry));
  if (in.repo_shown) {
    for (auto& item : in.current_branch_items) out.push_back(item_entry(CommandGroup::Branch, std::move(item)));
    // Without a checkout factory the count is 0 and the loop is skipped. With 250 branches the
    // first 200 are offered.
    size_t checkouts = callbacks.checkout ? std::min(in.other_branches.size(), kMaxCheckoutEntries) : 0;
    for (size_t i = 0; i < checkouts; ++i) {
      const std::string& branch = in.other_branches[i];
      out.push_back(callback_entry(CommandGroup::Branch, "Checkout " + branch, callbacks.checkout(branch)));
    }
    if (callbacks.amend) out.push_back(callback_entry(CommandGroup::Commit, "Amend the last commit", callbacks.amend));
    // The cap counts stashes, not entries: 20 stashes with two items each can add 40 entries.
    size_t stashes = std::min(in.stashes.size(), kMaxStashes);
    for (size_t i = 0; i < stashes; ++i) {
      for (auto& item : in.stashes[i].items) {
        std::string label = without_trailing_ellipsis(std::string(item.label.view())) + ": " + in.stashes[i].name;
        out.push_back(item_entry(CommandGroup::Repository, relabelled(std::move(item), std::move(label))));
      }
    }
  }
  for (const auto& repo : in.profile_repos) {
    if (!callbacks.open_repo) break;
    // The current repository is left out even if its path is spelled differently: "/src/lib/" does
    // not equal "/src/lib" as a path, so same_path has to decide. Without a current repository
    // nothing is skipped here.
    if (in.current_repo && (repo.path == *in.current_repo || same_path(repo.path, *in.current_repo))) continue;
    if (!repo.usable) continue;
    out.push_back(callback_entry(CommandGroup::Repository, "Open repository " + repo::display_name(repo.path),
                                 callbacks.open_repo(repo.path)));
  }
  for (const auto& profile : in.other_profiles) {
    if (!callbacks.switch_profile) break;
    out.push_back(callback_entry(CommandGroup::App, "Switch to profile " + profile, callbacks.switch_profile(profile)));
  }

  std::unordered_set<std::string> seen;
  std::vector<PaletteEntry> unique;
  unique.reserve(out.size());
  for (auto& entry : out) {
    // insert tells in second whether the id was new, so the first entry with an id keeps its place
    // and later ones are dropped. The set holds its own copies of the ids, which stay valid once
    // the entry has been moved away.
    if (seen.insert(std::string(entry.id.view())).second) unique.push_back(std::move(entry));
  }
  return unique;
}

}  // namespace zorv_app::shell
