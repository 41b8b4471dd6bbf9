#pragma once

// The decoded texts of the rows in view. The pane asks the row-details job for the visible
// rows with a margin of one screen on each side, and asks again only when scrolling comes
// within half a margin of the decoded range's edge. Across a reload the previous history's
// entries stay on screen by commit id until the first result for the new history arrives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "zorv_git/history/row_details.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/oid.h"
#include "zorv_git/search/engine.h"

namespace zorv_app::graph {

using zorv_git::history::RowDetail;
using zorv_git::history::RowDetails;

class RowDetailsCache {
 public:
  // Sends a decoding request for rows [first, end) of a history to the job.
  using Submit = std::function<void(std::shared_ptr<const zorv_git::loader::History>, uint32_t, uint32_t)>;

  struct Request {
    uint64_t generation = 0;
    uint32_t first = 0;
    uint32_t end = 0;
    bool operator==(const Request&) const = default;
  };

  RowDetailsCache(Submit submit, std::shared_ptr<const RowDetails> latest);

  // Called by every build of the visible rows [first, end).
  void request(const std::shared_ptr<const zorv_git::loader::History>& history, uint32_t first, uint32_t end);
  // The decoded entry of a row, or nothing.
  const RowDetail* entry(const zorv_git::loader::History& history, uint32_t row) const;
  // Whether the latest result for this history found the row's commit unreadable.
  bool unreadable(const zorv_git::loader::History& history, uint32_t row) const;
  // Takes a newer result of the job.
  void take_result(std::shared_ptr<const RowDetails> result);

  const std::optional<Request>& last_request() const { return last_; }
  const std::shared_ptr<const RowDetails>& latest() const { return latest_; }

 private:
  Submit submit_;
  std::optional<Request> last_;
  std::shared_ptr<const RowDetails> latest_;
  std::unordered_map<zorv_git::Oid, RowDetail, zorv_git::OidHash> carried_;
  std::shared_ptr<const zorv_git::loader::History> history_;
};

// Appends the hit rows of a cursor to `out`, in order.
void collect_visible_hits(zorv_git::search::SearchHits::Cursor cursor, std::vector<uint32_t>& out);

}  // namespace zorv_app::graph
