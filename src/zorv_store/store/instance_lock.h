#pragma once

// The single-instance guard: an exclusive, non-blocking flock on instance.lock in the state
// folder, held for as long as the InstanceLock lives. The file itself is never written.

#include <expected>
#include <optional>

#include "zorv_store/store/dirs.h"
#include "zorv_store/store/error.h"

namespace zorv_store::store {

class InstanceLock {
 public:
  // The lock, none when another process holds it, or the error of creating the state folder
  // ("create"), opening the file ("open") or locking it ("lock"), naming instance.lock.
  static std::expected<std::optional<InstanceLock>, StoreError> acquire(const Dirs& dirs);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zorv_store::store
