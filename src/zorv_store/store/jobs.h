#pragma once

// Background jobs that the app runs on its worker threads so that the UI thread never waits
// for the store thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "zorv_base/waker.h"
#include "zorv_store/store/store.h"

namespace zorv_store::store {

// How long quitting waits for the UI state to be saved.
inline constexpr std::chrono::milliseconds kSaveStateTimeout{500};

// Where a job leaves its outcome (an error text, or none) for the UI task that waits for it.
class JobResult {
 public:
  // Stores the outcome and wakes the waiting task.
  void finish(std::optional<std::string> error);
  // The outcome once the job has finished; before that none, and `waker` is woken at the end.
  std::optional<std::optional<std::string>> poll(const zorv_base::Waker& waker);

 private:
  std::mutex lock_;
  bool done_ = false;
  std::optional<std::string> error_;
  zorv_base::Waker waker_;
};

// Saves the UI state when the app quits: Store::flush on a worker, awaited for at most
// kSaveStateTimeout by the quit observer.
class SaveStateJob {
 public:
  struct Outcome {
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::expected<void, StoreError>> result;

    // The flush's result, or none when it did not come within `timeout`.
    std::optional<std::expected<void, StoreError>> wait(std::chrono::milliseconds timeout);
  };

  explicit SaveStateJob(Store store) : store_(std::move(store)), outcome_(std::make_shared<Outcome>()) {}
  std::shared_ptr<Outcome> outcome() const { return outcome_; }
  void run();

 private:
  Store store_;
  std::shared_ptr<Outcome> outcome_;
};

// Up to three field edits of one profile, as the onboarding's profile step sends them. An edit
// equal to the current value is skipped; the first failure stops the job.
struct ProfileFieldsJob {
  Store store;
  ProfilePtr profile;  // as it stood when the job was made
  std::array<std::pair<ProfileField, std::optional<std::string>>, 3> edits;
  std::shared_ptr<JobResult> result;

  void run();
};

// One repository removed from a profile.
struct RemoveRepoJob {
  Store store;
  std::string profile;
  std::filesystem::path repo;
  std::shared_ptr<JobResult> result;

  void run();
};

}  // namespace zorv_store::store
