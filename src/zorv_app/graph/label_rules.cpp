#include "zorv_app/graph/label_rules.h"

#include <algorithm>

namespace zorv_app::graph::labels {

namespace {

// What follows the first "/" of a remote branch name, or none when it has no "/".
std::optional<std::string_view> after_remote(std::string_view name) {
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

std::vector<ClassifiedLabel> classify_row(std::span<const RowRef> row, std::optional<std::string_view> current) {
  std::vector<ClassifiedLabel> out;
  out.reserve(row.size());
  for (const RowRef& label : row) out.push_back(classify(label, row, current));
  return out;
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
