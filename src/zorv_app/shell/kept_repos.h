#pragma once

// The window's most-recently-used list of loaded repositories: (path, value) pairs, most
// recently activated first, never two with equal paths and never more than the limit.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace zorv_app::shell {

// Paths compared component by component: a doubled or trailing separator makes no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

template <class V>
class KeptRepos {
 public:
  struct Entry {
    std::filesystem::path path;
    V value;
  };

  explicit KeptRepos(size_t limit) : limit_(limit) { entries_.reserve(limit); }

  // Puts the pair at the front. The value of an entry with an equal path, or else (when the
  // list was full) of the last entry, leaves the list and is returned.
  std::optional<V> insert(std::filesystem::path path, V value) {
    std::optional<V> displaced;
    if (auto at = find(path)) {
      displaced = std::move(entries_[*at].value);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
    } else if (entries_.size() >= limit_ && !entries_.empty()) {
      displaced = std::move(entries_.back().value);
      entries_.pop_back();
    }
    entries_.insert(entries_.begin(), Entry{std::move(path), std::move(value)});
    return displaced;
  }

  // Appends at the end; the caller keeps the list below its limit.
  void push(std::filesystem::path path, V value) { entries_.push_back(Entry{std::move(path), std::move(value)}); }

  // Moves the entry at `index` to the front; the entries before it shift back by one.
  void move_to_front(size_t index) {
    if (index == 0 || index >= entries_.size()) return;
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(index),
                entries_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  }

  std::optional<size_t> find(const std::filesystem::path& path) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (same_path(entries_[i].path, path)) return i;
    }
    return std::nullopt;
  }

  // Removes the entries for which keep(entry) is false; gives their values, in list order.
  template <class Keep>
  std::vector<V> retain(Keep&& keep) {
    std::vector<V> removed;
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (Entry& e : entries_) {
      if (keep(std::as_const(e))) {
        kept.push_back(std::move(e));
      } else {
        removed.push_back(std::move(e.value));
      }
    }
    entries_ = std::move(kept);
    return removed;
  }

  // For each given path with an entry, in the given order: the given path and the entry.
  std::vector<std::pair<std::filesystem::path, const Entry*>> loaded(const std::vector<std::filesystem::path>& paths) const {
    std::vector<std::pair<std::filesystem::path, const Entry*>> out;
    for (const auto& p : paths) {
      if (auto at = find(p)) out.emplace_back(p, &entries_[*at]);
    }
    return out;
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  size_t limit() const { return limit_; }
  Entry& operator[](size_t i) { return entries_[i]; }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  Entry& front() { return entries_.front(); }
  const Entry& front() const { return entries_.front(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  size_t limit_;
};

}  // namespace zorv_app::shell
