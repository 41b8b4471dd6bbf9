#pragma once

// A RequestSlot keeps only the newest request of a job and runs the job's handler on the
// worker pool, one run at a time. A running handler learns through its SupersedeToken that a
// newer request arrived, so it can stop and leave its result unpublished.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "zorv_base/log.h"
#include "zorv_git/refresh/result_cell.h"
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
  // A run of `request` that threw instead of answering (memory ran out, or what it read broke
  // a reader): `what` says why. A handler publishes it as that request's failure, in the
  // error its result has for a read that failed, and lets go of what the broken run left half
  // made; this one publishes nothing. The handler takes the next request as usual.
  virtual JobOutcome failed(const R& /*request*/, const std::string& /*what*/) { return JobOutcome::Done; }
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

// A handler that owns its job's cell: `run(R, ResultCell<V>&, const SupersedeToken&)` answers
// a request, and a run that threw publishes `failure(const R&, const std::string& what)` in
// its place, the value the job's views show for a request that failed.
template <class R, class V, class Run, class Failure>
class CellHandler final : public JobHandler<R> {
 public:
  CellHandler(ResultCell<V> cell, Run run, Failure failure)
      : cell_(std::move(cell)), run_(std::move(run)), failure_(std::move(failure)) {}
  JobOutcome run(R request, const SupersedeToken& token) override { return run_(std::move(request), cell_, token); }
  JobOutcome failed(const R& request, const std::string& what) override {
    cell_.publish(failure_(request, what));
    return JobOutcome::Done;
  }

 private:
  ResultCell<V> cell_;
  Run run_;
  Failure failure_;
};

template <class R, class V, class Run, class Failure>
std::unique_ptr<JobHandler<R>> make_handler(ResultCell<V> cell, Run run, Failure failure) {
  return std::make_unique<CellHandler<R, V, Run, Failure>>(std::move(cell), std::move(run), std::move(failure));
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
      // The handler is told of a run that throws with the request as it was asked.
      std::optional<R> asked;
      try {
        if (auto fault = next_run_fault_.exchange(nullptr, std::memory_order_acq_rel)) fault();
        asked.emplace(next->second);
        outcome = handler->run(std::move(next->second), token);
      } catch (...) {
        outcome = failed(*handler, asked ? *asked : next->second, std::current_exception());
      }
      (outcome == JobOutcome::Done ? done_ : superseded_).fetch_add(1, std::memory_order_relaxed);
    }
    handler.reset();  // closed and empty: this closes the job's cell
  }

  // For tests: the next run of a job with this request type calls `fault` first (once), which
  // throws as a reader would.
  static void set_next_run_fault_for_test(void (*fault)()) { next_run_fault_.store(fault, std::memory_order_release); }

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

  static JobOutcome failed(JobHandler<R>& handler, const R& request, std::exception_ptr thrown) {
    const std::string what = failure_text(std::move(thrown));
    ZORV_ERROR("zorv_git::refresh", "a background job failed", zorv_base::log::field("error", what));
    try {
      return handler.failed(request, what);
    } catch (...) {
      // Not even the failure could be published: the view keeps what it showed.
      ZORV_ERROR("zorv_git::refresh", "a failed job could not publish its failure",
                 zorv_base::log::field("error", failure_text(std::current_exception())));
    }
    return JobOutcome::Done;
  }

  explicit RequestSlot(Handler handler)
      : generations_(std::make_shared<std::atomic<uint64_t>>(0)), handler_(std::move(handler)) {}

  std::shared_ptr<std::atomic<uint64_t>> generations_;
  mutable std::mutex lock_;
  std::optional<std::pair<uint64_t, R>> pending_;
  Handler handler_;
  bool closed_ = false;
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> superseded_{0};
  static inline std::atomic<void (*)()> next_run_fault_{nullptr};
};

}  // namespace zorv_git::refresh
