#pragma once

// Which ref labels of a commit row are shown, and which one comes first: a local branch
// stands for its same-named remote branch, the current branch stands for HEAD, and the
// current branch is shown first when it is there.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/loader/refs.h"

namespace zorv_app::graph::labels {

using zorv_git::loader::RefKind;
using zorv_git::loader::RowRef;

enum class LabelClass : uint8_t { Current = 0, Local = 1, Remote = 2, Tag = 3, Head = 5, Plain = 255 };

inline constexpr uint8_t kHidden = 2;

struct ClassifiedLabel {
  std::string name;
  LabelClass label_class = LabelClass::Plain;
  RefKind kind = RefKind::Head;
  uint8_t sync = 0;  // 1: a local branch whose remote counterpart points here; 2: hidden

  bool visible() const { return sync != kHidden; }
  bool operator==(const ClassifiedLabel&) const = default;
};

// `current`: the current branch's name on HEAD's row, none elsewhere and when detached.
ClassifiedLabel classify(const RowRef& label, std::span<const RowRef> row, std::optional<std::string_view> current);

// The labels of a row, classified, in the row's order.
std::vector<ClassifiedLabel> classify_row(std::span<const RowRef> row, std::optional<std::string_view> current);

// The index of the first chip: the first visible current branch, else the first visible label.
std::optional<size_t> first_chip(const std::vector<ClassifiedLabel>& labels);
size_t visible_count(const std::vector<ClassifiedLabel>& labels);

// Branches can be dragged: local ones, and remote ones not ending in "/HEAD".
bool draggable(RefKind kind, std::string_view name);

}  // namespace zorv_app::graph::labels
