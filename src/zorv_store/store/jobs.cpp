/*
 * Runs store calls on a worker and hands the outcome to a polling task. Each run() calls finish
 * once, on success or failure.
 */
#include "zorv_store/store/jobs.h"

namespace zorv_store::store {

void JobResult::finish(std::optional<std::string> error) {
  // Moved out and woken after the lock is released, so the woken task can poll at once without
  // blocking on it.
  zorv_base::Waker waker;
  {
    std::lock_guard guard(lock_);
    done_ = true;
    error_ = std::move(error);
    waker = std::move(waker_);
  }
  std::move(waker).wake();
}

std::optional<std::optional<std::string>> JobResult::poll(const zorv_base::Waker& waker) {
  std::lock_guard guard(lock_);
  if (done_) return error_;
  waker_ = waker;
  return std::nullopt;
}

void ProfileFieldsJob::run() {
  for (const auto& [field, text] : edits) {
    std::optional<std::string> current = profile->field_text(field);
    // Compares with the profile's snapshot, not the store's present value. Clearing the name is
    // skipped too.
    if (current == text || (field == ProfileField::Name && !text)) continue;
    auto ok = store.set_profile_field(profile->id, field, text);
    if (!ok) {
      const auto* invalid = ok.error().as<StoreError::InvalidProfile>();
      result->finish(invalid != nullptr ? invalid->error.message() : ok.error().message());
      return;
    }
  }
  result->finish(std::nullopt);
}

void RemoveRepoJob::run() {
  auto ok = store.remove_repo(profile, repo);
  result->finish(ok ? std::nullopt : std::optional<std::string>(ok.error().message()));
}

}  // namespace zorv_store::store
