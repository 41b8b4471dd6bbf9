#pragma once

// The window's back and forward history of visited places: which repository, which view,
// which selection and where the lists were scrolled. A place that differs from the current
// one only by a nearby selection is merged into it, so that stepping through the graph row by
// row does not fill the history; at most 100 places are kept.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "zorv_app/explore/rules.h"
#include "zorv_app/graph/selection.h"

namespace zorv_app::shell {

// What the centre shows at a place.
struct NavView {
  enum class Kind : uint8_t { Commit, CommitFile, FileHistory, Blame, Comparison, WorkingChange, Conflict };
  Kind kind = Kind::Commit;
  std::string path;                           // the file of every kind but Commit and Comparison
  std::optional<std::pair<explore::CompareSide, explore::CompareSide>> compared;  // Comparison
  bool staged = false;                        // WorkingChange: the staged side
  // FileHistory: the commit its walk starts from; Blame: the commit blamed.
  std::optional<zorv_git::Oid> commit = std::nullopt;

  friend bool operator==(const NavView&, const NavView&) = default;
};

struct NavScroll {
  double graph = 0;
  double diff = 0;  // the diff pane's, or the explore view's history or blame list's
  std::optional<zorv_git::Oid> revision = std::nullopt;  // the revision selected in a file history
  friend bool operator==(const NavScroll&, const NavScroll&) = default;
};

struct NavPlace {
  std::filesystem::path repo;
  NavView view;
  graph::SelectionValue selection;
  std::optional<NavScroll> scroll;
};

// Whether two selections of the plain commit view are near enough to be one place: the
// working changes count as the row above row 0; rows of one history within `page` rows.
bool selections_close(const graph::SelectionValue& a, const graph::SelectionValue& b, uint32_t page);

class NavHistory {
 public:
  static constexpr size_t kLimit = 100;
  enum class Direction : uint8_t { Back, Forward };

  // Merges the place into the current one or appends it after the cursor (dropping what was
  // after it). Nothing while a restore is pending.
  void record(NavPlace place, uint32_t page);
  // The scroll seen last for the current place, written into it before it is left.
  void set_pending_scroll(std::optional<NavScroll> scroll) { pending_scroll_ = {scroll, generation_}; }
  // Moves to the nearest reachable place in the direction, deleting the unreachable ones on
  // the way; none when there is none (nothing moves) or a restore is pending.
  std::optional<NavPlace> step(Direction direction, const std::function<bool(const NavPlace&)>& reachable);
  // Replaces the current place (what a restore really showed).
  void replace_current(NavPlace place);

  void set_pending_restore(NavPlace place) { pending_restore_ = std::move(place); }
  std::optional<NavPlace> take_pending_restore() { return std::exchange(pending_restore_, std::nullopt); }
  bool restore_pending() const { return pending_restore_.has_value(); }

  const std::deque<NavPlace>& places() const { return places_; }
  size_t cursor() const { return cursor_; }
  uint64_t generation() const { return generation_; }
  const NavPlace* current() const { return places_.empty() ? nullptr : &places_[cursor_]; }

 private:
  void write_pending_scroll();

  std::deque<NavPlace> places_;
  size_t cursor_ = 0;
  uint64_t generation_ = 0;
  std::optional<NavPlace> pending_restore_;
  std::pair<std::optional<NavScroll>, uint64_t> pending_scroll_;
};

}  // namespace zorv_app::shell
