#pragma once

// Subscriptions: a callback registered under a key that stays registered until its
// Subscription is dropped. Callbacks may add and drop subscriptions (their own included)
// while they run; a callback added during an emission is first called by the next one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace frame {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& o) noexcept : unsubscribe_(std::exchange(o.unsubscribe_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      end();
      unsubscribe_ = std::exchange(o.unsubscribe_, nullptr);
    }
    return *this;
  }
  ~Subscription() { end(); }

  // Keeps the callback registered for as long as its source lives.
  void detach() { unsubscribe_ = nullptr; }
  explicit operator bool() const { return unsubscribe_ != nullptr; }

 private:
  void end() {
    if (auto f = std::exchange(unsubscribe_, nullptr)) f();
  }
  std::function<void()> unsubscribe_;
};

template <class Key, class Fn>
class SubscriberSet {
 public:
  SubscriberSet() : state_(std::make_shared<State>()) {}

  Subscription insert(Key key, Fn fn) {
    uint64_t id = state_->next_id++;
    state_->map[key].emplace(id, Entry{std::move(fn), false});
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, key, id] {
      if (auto state = weak.lock()) state->remove(key, id);
    });
  }

  // Calls every callback registered under `key`; `call(fn)` returning false unregisters it.
  template <class Call>
  void retain(const Key& key, Call&& call) {
    auto it = state_->map.find(key);
    if (it == state_->map.end()) return;
    std::vector<uint64_t> ids;
    ids.reserve(it->second.size());
    for (auto& [id, entry] : it->second) ids.push_back(id);
    std::shared_ptr<State> state = state_;
    for (uint64_t id : ids) {
      Fn fn;
      {
        auto group = state->map.find(key);
        if (group == state->map.end()) return;
        auto entry = group->second.find(id);
        if (entry == group->second.end() || entry->second.taken) continue;
        fn = std::move(entry->second.fn);
        entry->second.taken = true;
      }
      bool keep = call(fn);
      auto group = state->map.find(key);
      if (group == state->map.end()) continue;
      auto entry = group->second.find(id);
      if (entry == group->second.end()) continue;
      if (keep) {
        entry->second.fn = std::move(fn);
        entry->second.taken = false;
      } else {
        group->second.erase(entry);
        if (group->second.empty()) state->map.erase(group);
      }
    }
  }

  void remove_key(const Key& key) { state_->map.erase(key); }
  bool contains(const Key& key) const { return state_->map.count(key) != 0; }

 private:
  struct Entry {
    Fn fn;
    bool taken;
  };
  struct State {
    std::map<Key, std::map<uint64_t, Entry>> map;
    uint64_t next_id = 0;
    void remove(const Key& key, uint64_t id) {
      auto group = map.find(key);
      if (group == map.end()) return;
      // Moved out so that the callback's captures are released after the maps are consistent.
      auto node = group->second.extract(id);
      if (group->second.empty()) map.erase(group);
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace frame
