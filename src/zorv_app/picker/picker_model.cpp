/*
 * Computes what the repository picker shows and where its highlight may go, without touching any
 * UI. Rows pass through two stages: sort_rows builds and orders them once, together with their
 * lower-cased paths, and filter_rows picks and ranks indexes into that shared result for each
 * query. The highlight is a PickerTarget; targets lists the valid ones, moved steps through them
 * and checked_selection repairs one that has vanished. An open repository that the profile does
 * not list keeps index 0 through both stages.
 */
#include "zorv_app/picker/picker_model.h"

#include <algorithm>
#include <cmath>

#include "frame/fonts/unicode.h"
#include "zorv_app/fuzzy/score.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_store/store/paths.h"

namespace zorv_app::repo_picker {

namespace {

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<PickerTarget> targets(size_t profile_count, bool profile_list_open, size_t rows,
                                  bool current_unlisted) {
  std::vector<PickerTarget> out;
  if (profile_count > 0) out.push_back(PickerTarget::switcher());
  if (profile_list_open) {
    // An open list without profiles still offers the manage entry.
    for (size_t i = 0; i < profile_count; ++i) out.push_back(PickerTarget::profile(i));
    out.push_back(PickerTarget::manage());
  }
  for (size_t i = 0; i < rows; ++i) out.push_back(PickerTarget::repo(i));
  if (current_unlisted) out.push_back(PickerTarget::add_current());
  out.push_back(PickerTarget::add());
  out.push_back(PickerTarget::clone());
  return out;
}

PickerTarget moved(const std::vector<PickerTarget>& all, const PickerTarget& selection, bool forward) {
  if (all.empty()) return selection;
  size_t at = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == selection) {
      at = i;
      break;
    }
  }
  size_t n = all.size();
  // Adding n before subtracting keeps the unsigned index from wrapping below zero: with four
  // targets, back from 0 gives (0 + 3) % 4 = 3.
  return all[forward ? (at + 1) % n : (at + n - 1) % n];
}

bool same_repo_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a == b || zorv_store::store::same_components(a, b);
}

std::string parent_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
  std::filesystem::path clean = path;
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();  // "a/b/" is "a/b"
  std::string last = clean.filename().string();
  // The root, "." and ".." name no folder that could have a parent to show, and neither does a
  // bare name.
  if (last.empty() || last == "." || last == ".." || !clean.has_parent_path() || clean.parent_path() == clean) return {};
  std::filesystem::path parent = clean.parent_path();
  if (home) {
    // Compared by component, not by text, so with home "/home/ann" the parent "/home/anna" is not
    // taken for a folder inside it, while "/home/ann/src" becomes "~/src".
    auto home_parts = zorv_store::store::path_components(*home);
    auto parts = zorv_store::store::path_components(parent);
    if (!home_parts.empty() && parts.size() >= home_parts.size() &&
        std::equal(home_parts.begin(), home_parts.end(), parts.begin())) {
      if (parts.size() == home_parts.size()) return "~";
      std::string out = "~";
      for (size_t i = home_parts.size(); i < parts.size(); ++i) out += "/" + parts[i];
      return out;
    }
  }
  return zorv_store::store::display_path(parent);
}

std::optional<std::string> probe_text(const repo::RepoProbe& probe) {
  if (probe.kind != repo::RepoProbe::Kind::Repository || !probe.head) return std::nullopt;
  // A shorter name is kept whole.
  if (probe.head->detached) return probe.head->name.substr(0, 7);
  return probe.head->name;
}

PickerRow build_row(const std::filesystem::path& path, bool in_profile, const RowContext& context) {
  PickerRow row;
  row.path = path;
  row.name = repo::display_name(path);
  row.parent = parent_text(path, context.home);
  row.current = context.current && same_repo_path(path, *context.current);
  row.in_profile = in_profile;
  // No probe function and no result yet look the same here: the row gets no error text and stays
  // usable.
  std::optional<repo::RepoProbe> probe = context.probe ? context.probe(path) : std::nullopt;
  const LoadedInfo* loaded = nullptr;
  for (const auto& entry : context.loaded) {
    if (same_repo_path(entry.path, path)) {
      loaded = &entry;
      break;
    }
  }
  using PK = repo::RepoProbe::Kind;
  // The first match wins: a failed probe, then the loaded head, then the probed head. The current
  // repository skips the two error texts and shows its loaded head if it has one, though a failed
  // probe still makes it unusable below.
  if (!row.current && probe && probe->kind == PK::Missing) {
    row.detail = "Folder not found";
  } else if (!row.current && probe && probe->kind == PK::NotARepository) {
    row.detail = "Not a Git repository";
  } else if (loaded && loaded->head) {
    row.detail = loaded->head;
  } else if (probe) {
    row.detail = probe_text(*probe);
  }
  row.changed = loaded && loaded->changed;
  row.usable = !probe || probe->kind == PK::Repository;
  return row;
}

SortedRows sort_rows(const std::vector<std::filesystem::path>& profile_repos, const RowContext& context) {
  std::vector<PickerRow> rows;
  rows.reserve(profile_repos.size() + 1);
  if (context.current) {
    bool listed = std::any_of(profile_repos.begin(), profile_repos.end(),
                              [&](const auto& p) { return same_repo_path(p, *context.current); });
    if (!listed) rows.push_back(build_row(*context.current, false, context));
  }
  for (const auto& path : profile_repos) rows.push_back(build_row(path, true, context));

  std::vector<std::string> keys;
  keys.reserve(rows.size());
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    order[i] = i;
    keys.push_back(frame::fonts::to_lower(rows[i].name));
  }
  zorv_store::store::PathLess path_less;
  // An unlisted current repository was pushed first and is left out of the sort, so it stays on
  // top whatever its name.
  const auto listed = order.begin() + (!rows.empty() && !rows.front().in_profile ? 1 : 0);
  std::stable_sort(listed, order.end(), [&](size_t a, size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return path_less(rows[a].path, rows[b].path);
  });
  SortedRows sorted;
  sorted.rows.reserve(rows.size());
  sorted.lowered_paths.reserve(rows.size());
  for (size_t i : order) {
    // The path is read before the row is moved away on the next line.
    sorted.lowered_paths.push_back(frame::fonts::to_lower(zorv_store::store::display_path(rows[i].path)));
    sorted.rows.push_back(std::move(rows[i]));
  }
  return sorted;
}

std::vector<PickerRow> ShownRows::to_vector() const {
  std::vector<PickerRow> out;
  out.reserve(size());
  for (const PickerRow& row : *this) out.push_back(row);
  return out;
}

ShownRows filter_rows(std::shared_ptr<const SortedRows> sorted, std::string_view query) {
  std::vector<size_t> order;
  if (blank(query)) {
    order.resize(sorted->rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    return ShownRows(std::move(sorted), std::move(order));
  }
  // Only the path search uses the trimmed, lower-cased text, to match the lowered paths; the fuzzy
  // pattern takes the query as typed.
  std::string needle = frame::fonts::to_lower(trim(query));
  fuzzy::Pattern pattern(query);
  std::vector<std::pair<uint64_t, size_t>> kept;
  for (size_t i = 0; i < sorted->rows.size(); ++i) {
    if (auto score = pattern.score(sorted->rows[i].name)) {
      // The added 1 reserves rank 0 for path hits, so even a name match that scores 0 ranks above
      // them.
      kept.emplace_back(uint64_t{*score} + 1, i);
    } else if (sorted->lowered_paths[i].find(needle) != std::string::npos) {
      kept.emplace_back(0, i);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (sorted->current_unlisted()) {
    // Index 0 is the unlisted current repository. It moves to the front if the query kept it, and
    // the others hold their ranking.
    std::stable_partition(kept.begin(), kept.end(), [](const auto& k) { return k.second == 0; });
  }
  order.reserve(kept.size());
  for (const auto& [rank, i] : kept) order.push_back(i);
  return ShownRows(std::move(sorted), std::move(order));
}

std::vector<PickerRow> arrange_rows(const std::vector<std::filesystem::path>& profile_repos, const RowContext& context,
                                    std::string_view query) {
  return filter_rows(std::make_shared<const SortedRows>(sort_rows(profile_repos, context)), query).to_vector();
}

PickerTarget checked_selection(const PickerTarget& selection, const std::vector<PickerTarget>& all, size_t rows) {
  if (std::find(all.begin(), all.end(), selection) != all.end()) return selection;
  // When five rows shrink to three, a highlight on row 4 falls to row 2.
  return rows > 0 ? PickerTarget::repo(rows - 1) : PickerTarget::add();
}

Hsl rgb_to_hsl(uint8_t r8, uint8_t g8, uint8_t b8) {
  float r = r8 / 255.0f, g = g8 / 255.0f, b = b8 / 255.0f;
  float max = std::max({r, g, b});
  float min = std::min({r, g, b});
  Hsl out;
  out.l = (max + min) / 2;
  // Black and white are skipped because the divisor would be zero; their saturation stays 0.
  if (out.l != 0 && out.l != 1) out.s = out.l < 0.5f ? (max - min) / (2 * out.l) : (max - min) / (2 - 2 * out.l);
  // Greys have no hue, and the divisions by d below need a difference.
  if (max == min) return out;
  float d = max - min;
  if (max == r) {
    float h = std::fmod((g - b) / d, 6.0f);
    // fmod keeps the sign, so reds that lean to blue come out negative: (255, 0, 128) gives about
    // -0.5, then 5.5, and a hue near 0.92.
    if (h < 0) h += 6;
    out.h = h / 6;
  } else if (max == g) {
    out.h = ((b - r) / d + 2) / 6;
  } else {
    out.h = ((r - g) / d + 4) / 6;
  }
  return out;
}

}  // namespace zorv_app::repo_picker
