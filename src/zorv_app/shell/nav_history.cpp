/*
 * Keeps visited places in a deque with a cursor on the current one. record merges into that place,
 * or cuts off the forward part and appends; step moves the cursor and prunes unreachable places.
 * Both store the pending scroll before leaving a place, and both do nothing while a restore waits.
 */
#include "zorv_app/shell/nav_history.h"

#include <cstdlib>
#include <variant>

#include "zorv_app/shell/kept_repos.h"

namespace zorv_app::shell {

namespace {

using graph::SelectedCommit;
using graph::SelectedStash;
using graph::WorkingChanges;

}  // namespace

bool selections_close(const graph::SelectionValue& a, const graph::SelectionValue& b, uint32_t page) {
  if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b)) return true;
  const auto* sa = std::get_if<SelectedStash>(&a);
  const auto* sb = std::get_if<SelectedStash>(&b);
  if (sa || sb) return sa && sb && sa->id == sb->id;
  const auto* ca = std::get_if<SelectedCommit>(&a);
  const auto* cb = std::get_if<SelectedCommit>(&b);
  if (ca && cb) {
    // Rows of different generations cannot be compared, so they count as close.
    if (ca->generation != cb->generation) return true;
    uint32_t apart = ca->row > cb->row ? ca->row - cb->row : cb->row - ca->row;
    return apart <= page;
  }
  if (!ca && !cb) return true;  // both the working changes
  const SelectedCommit& commit = ca ? *ca : *cb;
  // Row 9 is 10 rows from the working changes, close for a page of 10; row 10 is not. The widening
  // keeps the addition from wrapping.
  return uint64_t{commit.row} + 1 <= page;
}

void NavHistory::record(NavPlace place, uint32_t page) {
  if (pending_restore_) return;
  if (NavPlace* now = places_.empty() ? nullptr : &places_[cursor_]) {
    bool merges = same_path(now->repo, place.repo) && now->view == place.view &&
                  (place.view.kind != NavView::Kind::Commit || selections_close(now->selection, place.selection, page));
    if (merges) {
      now->selection = std::move(place.selection);
      return;
    }
  }
  // Must run before the cursor and generation change, or the scroll would land on the wrong place
  // or be dropped as stale.
  write_pending_scroll();
  if (!places_.empty()) places_.erase(places_.begin() + static_cast<std::ptrdiff_t>(cursor_) + 1, places_.end());
  places_.push_back(std::move(place));
  while (places_.size() > kLimit) places_.pop_front();
  cursor_ = places_.size() - 1;
  ++generation_;
  pending_scroll_ = {};
}

void NavHistory::write_pending_scroll() {
  if (places_.empty() || !pending_scroll_.first || pending_scroll_.second != generation_) return;
  places_[cursor_].scroll = pending_scroll_.first;
}

std::optional<NavPlace> NavHistory::step(Direction direction, const std::function<bool(const NavPlace&)>& reachable) {
  if (pending_restore_ || places_.empty()) return std::nullopt;
  write_pending_scroll();
  for (;;) {
    size_t candidate = 0;
    if (direction == Direction::Back) {
      if (cursor_ == 0) return std::nullopt;
      candidate = cursor_ - 1;
    } else {
      if (cursor_ + 1 >= places_.size()) return std::nullopt;
      candidate = cursor_ + 1;
    }
    if (!reachable(places_[candidate])) {
      places_.erase(places_.begin() + static_cast<std::ptrdiff_t>(candidate));
      // The erased place lay before the current one, which shifted down: at cursor 2, erasing 1
      // makes the cursor 1 and the next candidate 0.
      if (direction == Direction::Back) --cursor_;
      continue;
    }
    cursor_ = candidate;
    pending_scroll_ = {};
    return places_[cursor_];
  }
}

void NavHistory::replace_current(NavPlace place) {
  if (places_.empty()) return;
  places_[cursor_] = std::move(place);
}

}  // namespace zorv_app::shell
