/*
 * Turns a history filter into text and menu entries, and builds the changed filters those entries
 * carry. A change copies the given HistoryFilter, edits the copy and returns it, so nothing
 * happens until the caller applies the result. Full ref names are the keys in the hidden set and
 * in a ref focus: prefix_of builds them from a kind and a short name, and short_name cuts them
 * down for display. filter_choices joins the entries of ref_filter_choices with the graph-wide
 * toggles, and drop_duplicate_choices can then thin the list.
 */
#include "zorv_app/graph/filters.h"

#include <algorithm>

#include <fmt/format.h>

namespace zorv_app::graph {

using zorv_git::loader::HistoryFocus;

namespace {

constexpr std::string_view kMiddleDot = " \u00b7 ";

// Must agree with the prefixes short_name cuts, since the names built here are compared with those
// in the filter. Head has no prefix and yields an empty string.
std::string_view prefix_of(RefKind kind) {
  switch (kind) {
    case RefKind::LocalBranch:
      return "refs/heads/";
    case RefKind::RemoteBranch:
      return "refs/remotes/";
    case RefKind::Tag:
      return "refs/tags/";
    case RefKind::Head:
      break;
  }
  return "";
}

}  // namespace

std::string short_name(std::string_view full) {
  // The count cut is the prefix length, 11 here, so "refs/heads/old" becomes "old". A remote
  // branch keeps its remote, "refs/remotes/origin/main" giving "origin/main", and a name with none
  // of the three prefixes comes back whole.
  if (full.size() > 10 && full.starts_with("refs/heads/")) return std::string(full.substr(11));
  if (full.size() >= 13 && full.starts_with("refs/remotes/")) return std::string(full.substr(13));
  if (full.starts_with("refs/tags/")) return std::string(full.substr(10));
  return std::string(full);
}

// main_line_only and expanded do not count, here or in filter_summary: folding merges alone is not
// reported as hiding refs.
bool hides_anything(const HistoryFilter& f) {
  return f.focus.kind != HistoryFocus::Kind::All || !f.hidden.empty() || f.hide_remote_branches || f.hide_tags;
}

std::optional<std::string> filter_summary(const HistoryFilter& f) {
  std::vector<std::string> parts;
  if (f.focus.kind == HistoryFocus::Kind::CurrentBranch) parts.emplace_back("Only the current branch and its upstream");
  if (f.focus.kind == HistoryFocus::Kind::Ref) parts.push_back("Focused on " + short_name(f.focus.ref));
  if (f.hidden.size() == 1) parts.push_back(short_name(*f.hidden.begin()) + " hidden");
  if (f.hidden.size() > 1) parts.push_back(fmt::format("{} branches hidden", f.hidden.size()));
  if (f.hide_remote_branches && f.hide_tags) {
    parts.emplace_back("Remote branches and tags hidden");
  } else if (f.hide_remote_branches) {
    parts.emplace_back("Remote branches hidden");
  } else if (f.hide_tags) {
    parts.emplace_back("Tags hidden");
  }
  // Returning early also guards parts[0] below, which needs at least one part.
  if (parts.empty()) return std::nullopt;
  std::string out = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    out += kMiddleDot;
    out += parts[i];
  }
  return out;
}

std::vector<FilterChoice> ref_filter_choices(const HistoryFilter& f, RefKind kind, std::string_view name) {
  std::vector<FilterChoice> out;
  if (kind == RefKind::Head) return out;
  const std::string full = std::string(prefix_of(kind)) + std::string(name);
  // Compares full names, so a tag and a branch that share a short name are not taken for each
  // other.
  const bool focused = f.focus.kind == HistoryFocus::Kind::Ref && f.focus.ref == full;
  if (kind != RefKind::Tag) {
    HistoryFilter next = f;
    if (focused) {
      next.focus = HistoryFocus::all();
      out.push_back({"Stop focusing on " + std::string(name), std::move(next)});
    } else {
      next.focus = HistoryFocus::one_ref(full);
      // Keeps a ref from being focused and hidden at once; the hide entry below keeps the same
      // rule by clearing a focus on this ref.
      next.hidden.erase(full);
      out.push_back({"Focus on " + std::string(name), std::move(next)});
    }
  }
  HistoryFilter hide = f;
  hide.hidden.insert(full);
  if (focused) hide.focus = HistoryFocus::all();
  out.push_back({"Hide " + std::string(name), std::move(hide)});
  return out;
}

std::vector<FilterChoice> filter_choices(const HistoryFilter& f,
                                         const std::vector<std::pair<RefKind, std::string>>& refs) {
  std::vector<FilterChoice> out;
  for (const auto& [kind, name] : refs) {
    auto choices = ref_filter_choices(f, kind, name);
    out.insert(out.end(), std::make_move_iterator(choices.begin()), std::make_move_iterator(choices.end()));
  }
  if (!out.empty()) out.push_back(FilterChoice::separator());

  out.push_back({f.focus.kind == HistoryFocus::Kind::CurrentBranch ? "Show all branches"
                                                                   : "Show only the current branch and its upstream",
                 toggle_current_branch(f)});
  out.push_back({f.hide_remote_branches ? "Show remote branches" : "Hide remote branches", toggle_remote_branches(f)});
  out.push_back({f.hide_tags ? "Show tags" : "Hide tags", toggle_tags(f)});

  if (!f.hidden.empty()) {
    out.push_back(FilterChoice::separator());
    for (const std::string& full : f.hidden) {
      // The erase works on a copy, so the set being looped over stays unchanged.
      HistoryFilter next = f;
      next.hidden.erase(full);
      out.push_back({"Show " + short_name(full), std::move(next)});
    }
  } else if (f.focus.kind == HistoryFocus::Kind::All && !f.hide_remote_branches && !f.hide_tags) {
    // The default filter has nothing to undo, so the menu ends after the three toggles, without
    // "Show everything".
    return out;
  }
  out.push_back(FilterChoice::separator());
  out.push_back({"Show everything", show_everything(f)});
  return out;
}

HistoryFilter show_everything(const HistoryFilter& f) {
  HistoryFilter next = f;
  next.focus = HistoryFocus::all();
  next.hidden.clear();
  next.hide_remote_branches = false;
  next.hide_tags = false;
  return next;
}

// Clears expanded because its entries are exceptions to the current fold mode and would mean
// something else in the other one.
HistoryFilter toggle_main_line(const HistoryFilter& f) {
  HistoryFilter next = f;
  next.main_line_only = !f.main_line_only;
  next.expanded.clear();
  return next;
}

// Toggling twice does not restore a focus on one ref: Ref goes to CurrentBranch, and from there to
// All.
HistoryFilter toggle_current_branch(const HistoryFilter& f) {
  HistoryFilter next = f;
  next.focus = f.focus.kind == HistoryFocus::Kind::CurrentBranch ? HistoryFocus::all() : HistoryFocus::current_branch();
  return next;
}

HistoryFilter toggle_remote_branches(const HistoryFilter& f) {
  HistoryFilter next = f;
  next.hide_remote_branches = !f.hide_remote_branches;
  return next;
}

HistoryFilter toggle_tags(const HistoryFilter& f) {
  HistoryFilter next = f;
  next.hide_tags = !f.hide_tags;
  return next;
}

HistoryFilter toggle_fold(const HistoryFilter& f, const zorv_git::Oid& merge) {
  HistoryFilter next = f;
  // erase returns how many entries it removed, so 0 means the merge was not in the set and has to
  // be added.
  if (!next.expanded.erase(merge)) next.expanded.insert(merge);
  return next;
}

std::vector<FilterChoice> drop_duplicate_choices(std::vector<FilterChoice> choices,
                                                 const std::vector<HistoryFilter>& references) {
  // The separator test comes first because a separator has no filter to dereference. Whole filters
  // are compared and labels ignored.
  auto dropped = [&](const FilterChoice& c) {
    return c.is_separator() || std::find(references.begin(), references.end(), *c.filter) != references.end();
  };
  choices.erase(std::remove_if(choices.begin(), choices.end(), dropped), choices.end());
  return choices;
}

}  // namespace zorv_app::graph
