// When ZORV_STORE_CHILD is set, this test binary is a child process of a store test: once
// main() runs the tests, it does what the mode asks instead, and ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zorv_store/store/files.h"
#include "zorv_store/store/instance_lock.h"
#include "zorv_store/store/store.h"

namespace zorv_store::store {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

Dirs child_dirs() { return Dirs{env("ZORV_TEST_CONFIG"), env("ZORV_TEST_STATE"), std::filesystem::path("/")}; }

// Takes the instance lock as the program's start does: 0 when it got the lock, 2 when another
// process holds it, 3 when it runs beside that process (ZORV_SECOND_INSTANCE) and saved a
// setting through its own store, 1 on an error.
int lock_mode() {
  Dirs dirs = child_dirs();
  auto lock = InstanceLock::acquire(dirs);
  if (!lock) return 1;
  if (lock->has_value()) return 0;
  if (std::getenv("ZORV_SECOND_INSTANCE") == nullptr) return 2;
  auto store = Store::open(dirs, GitLauncher{});
  if (!store) return 1;
  store->save_settings(AppearanceChange{AppearanceChange::Theme{ThemeMode::Dark}});
  return store->flush() ? 3 : 1;
}

// Writes a file bigger than the file-size limit allows, so the write dies half-way.
int crash_write_mode() {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  size_t size = std::stoul(env("ZORV_TEST_SIZE"));
  rlimit limit{size / 2, size / 2};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  (void)write_file(env("ZORV_TEST_TARGET"), std::string(size, 'n'), true);
  return 0;
}

// Replaces a file with one of two contents over and over, telling the parent after the first
// with a byte that the test framework's own output on standard output never holds.
int churn_mode() {
  std::string target = env("ZORV_TEST_TARGET");
  size_t size = std::stoul(env("ZORV_TEST_SIZE"));
  std::string contents[2] = {std::string(size, 'a'), std::string(size, 'b')};
  for (uint64_t i = 0;; ++i) {
    if (!write_file(target, contents[i % 2], false)) return 1;
    if (i == 0 && ::write(1, "\x01", 1) != 1) return 1;
  }
}

class ChildMode : public ::testing::Environment {
 public:
  explicit ChildMode(std::string mode) : mode_(std::move(mode)) {}
  void SetUp() override {
    int status = mode_ == "lock" ? lock_mode() : mode_ == "crash-write" ? crash_write_mode() : churn_mode();
    ::_exit(status);
  }

 private:
  std::string mode_;
};

[[maybe_unused]] const bool registered = [] {
  std::string mode = env("ZORV_STORE_CHILD");
  if (!mode.empty()) ::testing::AddGlobalTestEnvironment(new ChildMode(mode));
  return true;
}();

}  // namespace
}  // namespace zorv_store::store
