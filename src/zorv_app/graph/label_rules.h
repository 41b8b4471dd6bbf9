#pragma once

// Which ref labels of a commit row are shown, and which one comes first: a local branch
// stands for its same-named remote branch, the current branch stands for HEAD, and the
// current branch is shown first when it is there.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zorv_git/loader/history.h"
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

// The labels of a row, classified, in the row's order. The same as `classify` for each label,
// in time that grows with the row's labels as n log n rather than n squared.
std::vector<ClassifiedLabel> classify_row(std::span<const RowRef> row, std::optional<std::string_view> current);

// The shown labels of one row, found once: a row may carry thousands of labels, of which its
// cell draws one chip and a count.
struct RowLabels {
  static constexpr uint32_t kSynced = 0x80000000u;
  // The indices of the shown labels in the row, in its order; kSynced marks a local branch
  // whose remote counterpart points here too.
  std::vector<uint32_t> shown;
  std::optional<size_t> first;  // the first chip, an index into `shown`
  bool first_current = false;   // the first chip is the current branch

  size_t count() const { return shown.size(); }
  // The shown label at `i` (an index into `shown`) of `row`, the labels this was made from.
  ClassifiedLabel label(std::span<const RowRef> row, size_t i) const;
};
RowLabels shown_labels(std::span<const RowRef> row, std::optional<std::string_view> current);

// The labels of a history's row (the current branch counts only on HEAD's row).
std::span<const RowRef> refs_of(const zorv_git::loader::History& history, uint32_t row);
std::optional<std::string_view> current_on(const zorv_git::loader::History& history, uint32_t row);

// The shown labels of the rows drawn lately, for one history at a time. It holds a few hundred
// rows at most and starts again when full: a frame draws a few dozen.
class LabelCache {
 public:
  static constexpr size_t kRows = 256;
  const RowLabels& of(const zorv_git::loader::History& history, uint32_t row);
  size_t size() const { return rows_.size(); }

 private:
  const zorv_git::loader::History* history_ = nullptr;
  uint64_t load_number_ = 0;
  std::unordered_map<uint32_t, RowLabels> rows_;
};

// The index of the first chip: the first visible current branch, else the first visible label.
std::optional<size_t> first_chip(const std::vector<ClassifiedLabel>& labels);
size_t visible_count(const std::vector<ClassifiedLabel>& labels);

// Branches can be dragged: local ones, and remote ones not ending in "/HEAD".
bool draggable(RefKind kind, std::string_view name);

}  // namespace zorv_app::graph::labels
