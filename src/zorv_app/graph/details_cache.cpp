/*
 * Keeps row texts available while the view scrolls and histories are replaced. request records the
 * current history and submits a range when the last one no longer suffices; take_result installs
 * what comes back, and entry reads from it or, until the new history has a result, from texts
 * carried over by commit id.
 */
#include "zorv_app/graph/details_cache.h"

#include <algorithm>
#include <limits>

#include "zorv_app/graph/selection.h"

namespace zorv_app::graph {

using zorv_git::loader::History;

namespace {

uint32_t saturating_add(uint32_t a, uint64_t b) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// A null `latest` becomes an empty result, and take_result ignores null, so latest_ can be read
// without a check.
RowDetailsCache::RowDetailsCache(Submit submit, std::shared_ptr<const RowDetails> latest)
    : submit_(std::move(submit)), latest_(latest ? std::move(latest) : std::make_shared<const RowDetails>()) {}

void RowDetailsCache::request(const std::shared_ptr<const History>& history, uint32_t a, uint32_t b) {
  if (history_ && history_->load_number != history->load_number) {
    // If another reload comes before any result for the previous history, latest_ does not belong
    // to history_; its rows cannot be mapped to ids there, so the texts already carried are kept.
    if (latest_->load_number == history_->load_number) {
      decltype(carried_) carried;
      const uint32_t end = saturating_add(latest_->first, latest_->entries.size());
      for (uint32_t r = latest_->first; r < end; ++r) {
        const auto& e = latest_->entries[r - latest_->first];
        if (!e) continue;
        if (auto id = commit_at(*history_, r)) carried.emplace(*id, *e);
      }
      carried_ = std::move(carried);
    }
  }
  history_ = history;

  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(history->row_count, std::numeric_limits<uint32_t>::max()));
  const uint32_t v = b > a ? b - a : 0;
  const uint32_t m = std::max<uint32_t>(v, 32);
  const uint32_t half = m / 2;
  // Rows 100 to 120 send 68 to 152. Rows 110 to 130 then want 94 to 146 and send nothing; 117 to
  // 137 want up to 153 and send 85 to 169.
  if (last_ && last_->generation == history->load_number) {
    const uint32_t want_first = a > half ? a - half : 0;
    const uint32_t want_end = std::min(n, saturating_add(b, half));
    if (last_->first <= want_first && last_->end >= want_end) return;
  }
  const uint32_t first = a > m ? a - m : 0;
  const uint32_t end = std::min(n, saturating_add(b, m));
  last_ = Request{history->load_number, first, end};
  submit_(history, first, end);
}

const RowDetail* RowDetailsCache::entry(const History& history, uint32_t row) const {
  // Once the result matches the history, a miss is final and carried_ is not consulted.
  if (latest_->load_number == history.load_number) {
    if (row < latest_->first) return nullptr;
    const uint64_t i = row - latest_->first;
    if (i >= latest_->entries.size() || !latest_->entries[i]) return nullptr;
    return &*latest_->entries[i];
  }
  if (carried_.empty() || row >= history.row_count) return nullptr;
  auto id = commit_at(history, row);
  if (!id) return nullptr;
  auto it = carried_.find(*id);
  return it == carried_.end() ? nullptr : &it->second;
}

bool RowDetailsCache::unreadable(const History& history, uint32_t row) const {
  return latest_->load_number == history.load_number && latest_->is_unreadable(row);
}

void RowDetailsCache::take_result(std::shared_ptr<const RowDetails> result) {
  if (!result) return;
  // Only a result for the current history ends the carry-over; a late one for an earlier history
  // leaves carried_ in place.
  if (history_ && result->load_number == history_->load_number) carried_ = {};
  latest_ = std::move(result);
}

void collect_visible_hits(zorv_git::search::SearchHits::Cursor cursor, std::vector<uint32_t>& out) {
  while (auto row = cursor.next()) out.push_back(*row);
}

}  // namespace zorv_app::graph
