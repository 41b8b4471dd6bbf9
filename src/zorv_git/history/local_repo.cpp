/*
 * Keeps one repository handle per LocalRepo in a slot whose mutex is held for as long as a lease
 * lives. A process-wide list of weak references lets the memory give-back step reach the slots
 * without keeping them alive. Ending a lease unlocks the slot and schedules that step, which
 * closes the handles it can lock at once and passes over the others.
 */
#include "zorv_git/history/local_repo.h"

#include <vector>

#include "zorv_base/memory.h"

namespace zorv_git::history {

namespace {

struct Slots {
  std::mutex mutex;
  std::vector<std::weak_ptr<detail::HandleSlot>> all;
};

Slots& slots() {
  static Slots* s = new Slots;  // never destroyed: the giving-back thread may outlive static teardown
  return *s;
}

// The slots still in use, the others forgotten.
std::vector<std::shared_ptr<detail::HandleSlot>> live_slots() {
  // The strong references returned keep the slots alive after the list's mutex is released, so
  // callers lock a slot without holding the list.
  Slots& s = slots();
  std::lock_guard lock(s.mutex);
  std::vector<std::shared_ptr<detail::HandleSlot>> live;
  std::erase_if(s.all, [&](const std::weak_ptr<detail::HandleSlot>& weak) {
    auto slot = weak.lock();
    if (!slot) return true;
    live.push_back(std::move(slot));
    return false;
  });
  return live;
}

}  // namespace

LocalRepo::Lease& LocalRepo::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The lease held so far must end while slot_ and lock_ still belong together; moving the lock
    // then leaves `other` owning nothing, so its own end() does nothing.
    end();
    slot_ = other.slot_;
    lock_ = std::move(other.lock_);
    opened_ = other.opened_;
  }
  return *this;
}

void LocalRepo::Lease::end() {
  if (!lock_.owns_lock()) return;
  lock_.unlock();
  zorv_base::memory::give_back_soon(kIdleTime);
}

std::expected<void, GitError> LocalRepo::Lease::reopen(const loader::History& history) {
  // The slot is emptied first, so a failed open leaves no handle and no load number, and the next
  // for_history tries again.
  slot_->repo = git2::Repository();
  slot_->load.reset();
  auto local = history.repo.local();
  if (!local) return std::unexpected(std::move(local.error()));
  slot_->repo = std::move(*local);
  slot_->load = history.load_number;
  opened_ = true;
  return {};
}

LocalRepo::LocalRepo() : slot_(std::make_shared<detail::HandleSlot>()) {
  static std::once_flag added;
  std::call_once(added, [] { zorv_base::memory::add_give_back_step(close_idle_handles); });
  Slots& s = slots();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.all, [](const std::weak_ptr<detail::HandleSlot>& weak) { return weak.expired(); });
  s.all.push_back(slot_);
}

std::expected<LocalRepo::Lease, GitError> LocalRepo::for_history(const loader::History& history) {
  // Waits for any other lease on this slot. The Lease adopts the locked mutex, so the error return
  // below unlocks it too.
  slot_->mutex.lock();
  Lease lease(*slot_);
  if (!slot_->repo || slot_->load != history.load_number) {
    if (auto opened = lease.reopen(history); !opened) return std::unexpected(std::move(opened.error()));
  }
  return lease;
}

void close_idle_handles() {
  for (const auto& slot : live_slots()) {
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (!lock) continue;  // a request is using it
    slot->repo = git2::Repository();
    slot->load.reset();
  }
}

size_t open_handles() {
  size_t open = 0;
  for (const auto& slot : live_slots()) {
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (!lock || slot->repo) ++open;  // one in use has its handle
  }
  return open;
}

}  // namespace zorv_git::history
