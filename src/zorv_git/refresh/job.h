#pragma once

#include <memory>
#include <utility>

#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/workers.h"

namespace zorv_git::refresh {

// A background job: a request slot whose handler publishes through a result cell, with the
// pool handle its submits use and the creator's reader. Destroying the job closes its slot.
template <class R, class V>
class Job {
 public:
  Job(RepoWorkers workers, std::shared_ptr<RequestSlot<R>> slot, ResultReader<V> reader)
      : workers_(std::move(workers)), slot_(std::move(slot)), reader_(std::move(reader)) {}

  // Makes the cell with `initial`, hands its writing handle to `make_handler` and parks the
  // handler it returns in a new slot. Submits nothing.
  template <class MakeHandler>
  static Job create(const RepoWorkers& workers, V initial, MakeHandler&& make_handler) {
    auto [cell, reader] = ResultCell<V>::create(std::move(initial));
    std::unique_ptr<JobHandler<R>> handler = make_handler(std::move(cell));
    return Job(workers, RequestSlot<R>::create(std::move(handler)), std::move(reader));
  }

  Job(Job&&) noexcept = default;
  Job& operator=(Job&& other) noexcept {
    if (this != &other) {
      close();
      workers_ = std::move(other.workers_);
      slot_ = std::move(other.slot_);
      reader_ = std::move(other.reader_);
    }
    return *this;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { close(); }

  void submit(R request) const { slot_->submit(workers_, std::move(request)); }
  std::shared_ptr<const V> latest() const { return reader_.latest(); }
  ResultReader<V>& reader() { return reader_; }
  const std::shared_ptr<RequestSlot<R>>& slot() const { return slot_; }
  const RepoWorkers& workers() const { return workers_; }

  void close() {
    if (slot_) slot_->close();
  }

 private:
  RepoWorkers workers_;
  std::shared_ptr<RequestSlot<R>> slot_;
  ResultReader<V> reader_;
};

}  // namespace zorv_git::refresh
