#pragma once

// Syntax highlighting of a whole text, coloured only where asked. Runs on the calling thread
// (normally a background job); only the per-language configurations outlive a call.

#include <atomic>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zorv_syntax/highlights.h"
#include "zorv_syntax/language.h"

struct TSTree;

namespace zorv_syntax {

// Shared by whoever asked for a highlighting and the job doing it; set when the result is no
// longer wanted. Copies share one flag.
class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void set() const { flag_->store(true, std::memory_order_relaxed); }
  bool is_set() const { return flag_->load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Zero-based lines [first, end).
struct LineRange {
  uint64_t first = 0;
  uint64_t end = 0;
};

inline constexpr LineRange kWholeText{0, std::numeric_limits<uint64_t>::max()};

// Parses the whole `text` and colours the lines of `ranges` (in increasing order; a range is
// coloured only from where the previous one ended). Returns none only when `cancel` stopped
// the work; a language that cannot be coloured gets every line without spans.
std::optional<Highlights> highlight(Language language, std::string_view text, std::span<const LineRange> ranges,
                                    const CancelFlag& cancel);

// The two steps of `highlight`, each stopping when `cancel` is set.
class HighlightConfig;
struct TreeDeleter {
  void operator()(TSTree* tree) const;
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;
enum class ParseFailure : uint8_t { Cancelled, NoTree };
// Parses the whole text in one piece, with no time limit.
std::expected<Tree, ParseFailure> parse_whole(const HighlightConfig& config, std::string_view text,
                                              const CancelFlag& cancel);
// Colours the lines of `ranges` from the tree `text` was parsed into; none when cancelled
// before a range.
std::optional<Highlights> colour_ranges(const HighlightConfig& config, const TSTree& tree, std::string_view text,
                                        std::span<const LineRange> ranges, const CancelFlag& cancel);

// Byte offsets where the lines of `text` start: 0, and the offset after every newline.
std::vector<size_t> line_starts(std::string_view text);

}  // namespace zorv_syntax
