/*
 * Decides which refs of a commit row are drawn and which chip leads. Local names and remote names
 * without their first segment are matched against each other, which gives each label a sync value;
 * hidden labels are then left out and the rest kept as indices into the row. `LabelCache::of` does
 * this from a history and keeps the result per row. The indices carry no names, so
 * `RowLabels::label` needs the same row to turn one back into a label.
 */
#include "zorv_app/graph/label_rules.h"

#include <algorithm>

namespace zorv_app::graph::labels {

namespace {

// What follows the first "/" of a remote branch name, or none when it has no "/".
std::optional<std::string_view> after_remote(std::string_view name) {
  // Only the first slash separates, so "origin/feature/x" gives "feature/x". The result is a view
  // into the storage behind `name` and must not outlive it.
  auto slash = name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return name.substr(slash + 1);
}

}  // namespace

ClassifiedLabel classify(const RowRef& label, std::span<const RowRef> row, std::optional<std::string_view> current) {
  ClassifiedLabel out{label.name, LabelClass::Plain, label.kind, 0};
  switch (label.kind) {
    case RefKind::Head:
      out.label_class = LabelClass::Head;
      if (current) out.sync = kHidden;
      break;
    case RefKind::LocalBranch:
      out.label_class = current && *current == label.name ? LabelClass::Current : LabelClass::Local;
      for (const RowRef& other : row) {
        if (other.kind != RefKind::RemoteBranch) continue;
        // The same match read from the other side hides the remote: with "main" and "origin/main"
        // in the row, the local gets 1 here and the remote gets kHidden below.
        if (auto rest = after_remote(other.name); rest && *rest == label.name) out.sync = 1;
      }
      break;
    case RefKind::RemoteBranch:
      out.label_class = LabelClass::Remote;
      if (auto rest = after_remote(label.name)) {
        for (const RowRef& other : row) {
          if (other.kind == RefKind::LocalBranch && other.name == *rest) out.sync = kHidden;
        }
      }
      break;
    case RefKind::Tag:
      out.label_class = LabelClass::Tag;
      break;
  }
  return out;
}

namespace {

// Each label's sync value (0, 1 or hidden), as `classify` gives it, from the row's local names
// and the names its remote labels have after their remote, sorted once and searched.
std::vector<uint8_t> sync_values(std::span<const RowRef> row, std::optional<std::string_view> current) {
  // These are views into the row's own strings: no name is copied, and the row must stay unchanged
  // while they are in use.
  std::vector<std::string_view> locals, remote_rests;
  for (const RowRef& label : row) {
    if (label.kind == RefKind::LocalBranch) locals.push_back(label.name);
    if (label.kind != RefKind::RemoteBranch) continue;
    if (auto rest = after_remote(label.name)) remote_rests.push_back(*rest);
  }
  // Both binary searches below need sorted input. Duplicates, such as "main" from two remotes, do
  // not change the answer.
  std::sort(locals.begin(), locals.end());
  std::sort(remote_rests.begin(), remote_rests.end());
  std::vector<uint8_t> out(row.size(), 0);
  for (size_t i = 0; i < row.size(); ++i) {
    const RowRef& label = row[i];
    switch (label.kind) {
      case RefKind::Head:
        if (current) out[i] = kHidden;
        break;
      case RefKind::LocalBranch:
        if (std::binary_search(remote_rests.begin(), remote_rests.end(), std::string_view(label.name))) out[i] = 1;
        break;
      case RefKind::RemoteBranch:
        if (auto rest = after_remote(label.name); rest && std::binary_search(locals.begin(), locals.end(), *rest))
          out[i] = kHidden;
        break;
      case RefKind::Tag:
        break;
    }
  }
  return out;
}

LabelClass class_of(const RowRef& label, std::optional<std::string_view> current) {
  switch (label.kind) {
    case RefKind::Head: return LabelClass::Head;
    case RefKind::LocalBranch: return current && *current == label.name ? LabelClass::Current : LabelClass::Local;
    case RefKind::RemoteBranch: return LabelClass::Remote;
    case RefKind::Tag: return LabelClass::Tag;
  }
  return LabelClass::Plain;
}

}  // namespace

std::vector<ClassifiedLabel> classify_row(std::span<const RowRef> row, std::optional<std::string_view> current) {
  const std::vector<uint8_t> sync = sync_values(row, current);
  std::vector<ClassifiedLabel> out;
  out.reserve(row.size());
  for (size_t i = 0; i < row.size(); ++i) out.push_back({row[i].name, class_of(row[i], current), row[i].kind, sync[i]});
  return out;
}

RowLabels shown_labels(std::span<const RowRef> row, std::optional<std::string_view> current) {
  const std::vector<uint8_t> sync = sync_values(row, current);
  RowLabels out;
  for (size_t i = 0; i < row.size(); ++i) {
    if (sync[i] == kHidden) continue;
    if (!out.first_current && class_of(row[i], current) == LabelClass::Current) {
      // Taken before the push, so it is this label's place in `shown`, not in the row. For HEAD,
      // dev, main, origin/main and v1 with main current, `shown` holds 1, 2 with kSynced, and 4,
      // and `first` is 1.
      out.first = out.shown.size();
      out.first_current = true;
    }
    // The top bit carries the sync mark, which leaves 31 bits for the index.
    out.shown.push_back(static_cast<uint32_t>(i) | (sync[i] == 1 ? RowLabels::kSynced : 0));
  }
  if (!out.first && !out.shown.empty()) out.first = 0;
  return out;
}

ClassifiedLabel RowLabels::label(std::span<const RowRef> row, size_t i) const {
  const RowRef& ref = row[shown[i] & ~kSynced];
  // The current branch's name is not kept, so that branch comes out as Local here and gets its
  // class back from `first_current`.
  LabelClass c = class_of(ref, std::nullopt);
  if (first_current && first == i) c = LabelClass::Current;
  return {ref.name, c, ref.kind, static_cast<uint8_t>((shown[i] & kSynced) ? 1 : 0)};
}

std::span<const RowRef> refs_of(const zorv_git::loader::History& history, uint32_t row) {
  auto it = history.row_refs.find(row);
  if (it == history.row_refs.end()) return {};
  return it->second;
}

std::optional<std::string_view> current_on(const zorv_git::loader::History& history, uint32_t row) {
  if (history.head_row == row && history.current_branch) return *history.current_branch;
  return std::nullopt;
}

const RowLabels& LabelCache::of(const zorv_git::loader::History& history, uint32_t row) {
  static const RowLabels none;
  // The address alone would miss a reload into the same object, and the number alone a switch to
  // another history with an equal one. Refs changed without a new load number go unnoticed.
  if (history_ != &history || load_number_ != history.load_number) {
    rows_.clear();
    history_ = &history;
    load_number_ = history.load_number;
  }
  if (auto found = rows_.find(row); found != rows_.end()) return found->second;
  const auto refs = refs_of(history, row);
  if (refs.empty()) return none;
  // This comes after the lookup, so a hit does not empty the cache. Clearing ends the references
  // handed out before, so a result of `of` is good only until the next call.
  if (rows_.size() >= kRows) rows_.clear();
  return rows_.emplace(row, shown_labels(refs, current_on(history, row))).first->second;
}

std::optional<size_t> first_chip(const std::vector<ClassifiedLabel>& labels) {
  std::optional<size_t> first;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i].visible()) continue;
    if (labels[i].label_class == LabelClass::Current) return i;
    if (!first) first = i;
  }
  return first;
}

size_t visible_count(const std::vector<ClassifiedLabel>& labels) {
  return static_cast<size_t>(std::count_if(labels.begin(), labels.end(), [](const auto& l) { return l.visible(); }));
}

bool draggable(RefKind kind, std::string_view name) {
  return kind == RefKind::LocalBranch || (kind == RefKind::RemoteBranch && !name.ends_with("/HEAD"));
}

}  // namespace zorv_app::graph::labels
