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
