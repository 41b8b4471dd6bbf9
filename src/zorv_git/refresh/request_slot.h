#pragma once

// A RequestSlot keeps only the newest request of a job and runs the job's handler on the
// worker pool, one run at a time. A running handler learns through its SupersedeToken that a
// newer request arrived, so it can stop and leave its result unpublished.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "zorv_base/log.h"
#include "zorv_git/workers.h"

namespace zorv_git::refresh {

enum class JobOutcome : uint8_t { Done = 0, Superseded = 1 };

class SupersedeToken {
 public:
  SupersedeToken(std::shared_ptr<const std::atomic<uint64_t>> generations, uint64_t generation)
      : generations_(std::move(generations)), generation_(generation) {}

  // True once a newer request was submitted or the slot was closed.
  bool is_superseded() const { return generations_->load(std::memory_order_acquire) != generation_; }
  uint64_t generation() const { return generation_; }

  // The test as a callable, for work functions that take one.
  std::function<bool()> as_function() const {
    return [g = generations_, gen = generation_] { return g->load(std::memory_order_acquire) != gen; };
  }

 private:
  std::shared_ptr<const std::atomic<uint64_t>> generations_;
  uint64_t generation_;
};

// The job's handler: owns the job's state (its cell's writing handle, cached repository
// handles) and runs one request at a time.
template <class R>
class JobHandler {
 public:
  virtual ~JobHandler() = default;
  virtual JobOutcome run(R request, const SupersedeToken& token) = 0;
  // A run that threw instead of answering (memory ran out, or what it read broke a reader):
  // `what` says why. A handler whose result has room for an error publishes it there, as of
  // a read that failed; this one only logs it. The handler takes the next request as usual.
  virtual JobOutcome failed(const std::string& what) {
    ZORV_ERROR("zorv_git::refresh", "a background job failed", zorv_base::log::field("error", what));
    return JobOutcome::Done;
  }
};

// A handler from a callable `(R, const SupersedeToken&) -> JobOutcome` that owns its state.
template <class R, class F>
class FunctionHandler final : public JobHandler<R> {
 public:
  explicit FunctionHandler(F f) : f_(std::move(f)) {}
  JobOutcome run(R request, const SupersedeToken& token) override { return f_(std::move(request), token); }

 private:
  F f_;
};

template <class R, class F>
std::unique_ptr<JobHandler<R>> make_handler(F f) {
  return std::make_unique<FunctionHandler<R, F>>(std::move(f));
}

template <class R>
class RequestSlot : public std::enable_shared_from_this<RequestSlot<R>> {
 public:
  using Handler = std::unique_ptr<JobHandler<R>>;

  static std::shared_ptr<RequestSlot> create(Handler handler) {
    return std::shared_ptr<RequestSlot>(new RequestSlot(std::move(handler)));
  }

  RequestSlot(const RequestSlot&) = delete;
  RequestSlot& operator=(const RequestSlot&) = delete;

  // Keeps `request` as the newest one and, when the handler is parked, sends it to the pool.
  void submit(const RepoWorkers& workers, R request) {
    std::optional<R> replaced;
    Handler handler;
    {
      std::lock_guard guard(lock_);
      if (closed_) return;  // the request is destroyed on return
      uint64_t generation = generations_->fetch_add(1, std::memory_order_acq_rel) + 1;
      if (pending_) {
        replaced.emplace(std::move(pending_->second));
        superseded_.fetch_add(1, std::memory_order_relaxed);
      }
      pending_.emplace(generation, std::move(request));
      handler = std::move(handler_);
    }
    replaced.reset();
    if (!handler) return;
    Task task = SlotTask{this->shared_from_this(), std::move(handler)};
    // When no worker can ever run it, the task stays here and its destruction destroys the
    // handler, which closes the job's cell; the request stays pending and never runs.
    (void)workers.send(task);
  }

  // The runner loop, on a worker thread.
  void run(Handler handler) {
    for (;;) {
      std::optional<std::pair<uint64_t, R>> next;
      {
        std::lock_guard guard(lock_);
        if (pending_) {
          next = std::move(pending_);
          pending_.reset();
        } else if (closed_) {
          break;
        } else {
          handler_ = std::move(handler);
          return;
        }
      }
      SupersedeToken token(generations_, next->first);
      JobOutcome outcome = JobOutcome::Done;
      try {
        outcome = handler->run(std::move(next->second), token);
      } catch (...) {
        outcome = handler->failed(failure_text(std::current_exception()));
      }
      (outcome == JobOutcome::Done ? done_ : superseded_).fetch_add(1, std::memory_order_relaxed);
    }
    handler.reset();  // closed and empty: this closes the job's cell
  }

  void close() {
    Handler handler;
    std::optional<std::pair<uint64_t, R>> pending;
    {
      std::lock_guard guard(lock_);
      closed_ = true;
      generations_->fetch_add(1, std::memory_order_acq_rel);
      pending = std::move(pending_);
      pending_.reset();
      handler = std::move(handler_);
    }
    handler.reset();
    pending.reset();
  }

  uint64_t generation() const { return generations_->load(std::memory_order_acquire); }
  uint64_t done_count() const { return done_.load(std::memory_order_relaxed); }
  uint64_t superseded_count() const { return superseded_.load(std::memory_order_relaxed); }
  bool has_pending() const {
    std::lock_guard guard(lock_);
    return pending_.has_value();
  }
  bool handler_parked() const {
    std::lock_guard guard(lock_);
    return handler_ != nullptr;
  }

 private:
  // What travels through the pool: the slot and the handler taken out of it.
  struct SlotTask {
    std::shared_ptr<RequestSlot> slot;
    Handler handler;
    void operator()() {
      auto s = std::move(slot);
      s->run(std::move(handler));
    }
  };

  explicit RequestSlot(Handler handler)
      : generations_(std::make_shared<std::atomic<uint64_t>>(0)), handler_(std::move(handler)) {}

  std::shared_ptr<std::atomic<uint64_t>> generations_;
  mutable std::mutex lock_;
  std::optional<std::pair<uint64_t, R>> pending_;
  Handler handler_;
  bool closed_ = false;
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> superseded_{0};
};

}  // namespace zorv_git::refresh
