#pragma once

// A plain job on the repository workers whose one result a view's task awaits.

#include "frame/executor.h"
#include "zorv_git/workers.h"

namespace zorv_app::actions {

// Runs `job` on a worker; the receiver gets its result, or nothing when it never ran (a job
// that cannot be sent is dropped with its sender, which closes the slot empty).
template <class T, class F>
frame::OneshotReceiver<T> on_workers(const zorv_git::RepoWorkers& workers, F job) {
  auto [sender, receiver] = frame::oneshot<T>();
  (void)workers.send(zorv_git::Task([sender = std::move(sender), job = std::move(job)]() mutable { sender.send(job()); }));
  return std::move(receiver);
}

}  // namespace zorv_app::actions
