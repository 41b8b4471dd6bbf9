#pragma once

// For tests: a recorder of every value a result cell publishes, with the time it arrived (it is
// woken on the publishing thread itself; a reader that polls later would see only the last),
// and a long generated history.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_base/result_cell.h"
#include "zorv_base/waker.h"
#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"

namespace zorv_git::testing {

template <class T>
class Recorder : public std::enable_shared_from_this<Recorder<T>> {
 public:
  struct Entry {
    std::shared_ptr<const T> value;
    std::chrono::steady_clock::time_point at;
  };

  // Starts recording the values published after this call; `on_value` is called on the
  // publishing thread with each.
  static std::shared_ptr<Recorder> watch(zorv_base::ResultReader<T> reader,
                                         std::function<void(const T&)> on_value = nullptr) {
    auto r = std::shared_ptr<Recorder>(new Recorder(std::move(reader)));
    r->poll();  // takes the current value as seen and registers for the next
    std::lock_guard guard(r->lock_);
    r->entries_.clear();
    r->on_value_ = std::move(on_value);
    return r;
  }

  std::vector<Entry> entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }

  // The values recorded since the last take.
  std::vector<std::shared_ptr<const T>> take() {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<const T>> out;
    for (Entry& e : entries_) out.push_back(std::move(e.value));
    entries_.clear();
    return out;
  }

 private:
  // The cell keeps its waker until the next publish: it must not keep the recorder alive.
  struct Relay : zorv_base::WakeTarget {
    std::weak_ptr<Recorder> recorder;
    void wake() override {
      if (auto r = recorder.lock()) r->poll();
    }
  };

  explicit Recorder(zorv_base::ResultReader<T> reader) : reader_(std::move(reader)) {}

  void poll() {
    std::lock_guard guard(lock_);
    for (;;) {
      if (!relay_) {
        relay_ = std::make_shared<Relay>();
        relay_->recorder = this->weak_from_this();
      }
      auto p = reader_.poll_newer(zorv_base::Waker(relay_));
      if (!p.is_value()) return;
      entries_.push_back({p.value, std::chrono::steady_clock::now()});
      if (on_value_) on_value_(*p.value);
    }
  }

  mutable std::mutex lock_;
  zorv_base::ResultReader<T> reader_;
  std::vector<Entry> entries_;
  std::shared_ptr<Relay> relay_;
  std::function<void(const T&)> on_value_;
};

// A long linear history made with fast-import: commit i touches "f" at 1,600,000,000 + 60 i;
// the first one's message is "first", the others' "commit i".
// The whole history of the repository at `path`, as the history job loads it.
inline std::shared_ptr<const loader::History> load_history(const std::filesystem::path& path,
                                                           const loader::HistoryFilter& filter = {}) {
  auto repo = GitRepo::open(path);
  EXPECT_TRUE(repo.has_value());
  if (!repo) return nullptr;
  auto h = loader::load_history(*repo, filter, [] { return false; });
  EXPECT_TRUE(h.has_value()) << (h ? "" : h.error().message());
  if (!h) return nullptr;
  return std::make_shared<const loader::History>(std::move(*h));
}

// What one run of a job's work published, and when.
template <class T>
struct Recorded {
  refresh::JobOutcome outcome = refresh::JobOutcome::Done;
  std::vector<std::shared_ptr<const T>> published;
  std::vector<std::chrono::steady_clock::time_point> times;
};

enum class Supersede { Never, AtFirstPublication };

// Runs `run(cell, token)` with a fresh cell of T and records what it publishes; the token can
// be made stale by the first publication, as a newer request would.
template <class T, class Run>
Recorded<T> record(Run&& run, Supersede supersede = Supersede::Never) {
  auto generations = std::make_shared<std::atomic<uint64_t>>(0);
  auto [cell, reader] = zorv_base::ResultCell<T>::create(T{});
  std::function<void(const T&)> on_value;
  if (supersede == Supersede::AtFirstPublication) on_value = [generations](const T&) { generations->store(1); };
  auto recorder = Recorder<T>::watch(reader, std::move(on_value));
  Recorded<T> r;
  r.outcome = run(cell, refresh::SupersedeToken(generations, 0));
  for (const auto& e : recorder->entries()) {
    r.published.push_back(e.value);
    r.times.push_back(e.at);
  }
  return r;
}

// The first value published to `reader` that satisfies `done`; fails the test after 30 s
// without one.
template <class T, class Done>
std::shared_ptr<const T> wait_until(zorv_base::ResultReader<T>& reader, Done done) {
  for (;;) {
    auto poll = reader.wait_newer(std::chrono::seconds(30));
    if (!poll.is_value()) {
      ADD_FAILURE() << "no value came";
      return nullptr;
    }
    if (done(*poll.value)) return poll.value;
  }
}

inline std::filesystem::path long_history(const zorv_testing::TempDir& dir, int commits) {
  std::filesystem::path path = dir / "long";
  zorv_testing::run({"git", "init", "-q", path.string()});
  std::string stream;
  for (int i = 1; i <= commits; ++i) {
    std::string msg = i == 1 ? std::string("first\n") : "commit " + std::to_string(i) + "\n";
    std::string data = std::to_string(i) + "\n";
    std::string when = std::to_string(1'600'000'000 + 60 * i) + " +0000";
    stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\nauthor A <a@example.com> " + when +
              "\ncommitter A <a@example.com> " + when + "\ndata " + std::to_string(msg.size()) + "\n" + msg;
    if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
    stream += "M 100644 inline f\ndata " + std::to_string(data.size()) + "\n" + data + "\n";
  }
  auto r = zorv_testing::run({"git", "fast-import", "--quiet"}, {.cwd = path, .input = stream, .env = {}});
  EXPECT_TRUE(r.ok()) << r.err;
  zorv_testing::run({"git", "-C", path.string(), "commit-graph", "write", "--reachable"});
  return path;
}

}  // namespace zorv_git::testing
