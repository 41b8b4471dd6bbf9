#pragma once

// Helpers shared by the store's tests: folders in a temporary place, waiting for snapshots,
// and running this test binary again as a child process in one of the modes of
// child_process_test.cpp.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"
#include "zorv_store/store/dirs.h"
#include "zorv_store/store/store.h"

namespace zorv_store::store::testing {

// Configuration, state and home folders under one temporary folder.
struct TestDirs {
  zorv_testing::TempDir root{"zorv-store"};
  Dirs dirs{root / "config" / "lorvandel", root / "state" / "lorvandel", root / "home"};
};

// Waits (up to a generous time) until a snapshot satisfies `ready`; the last one seen.
inline std::shared_ptr<const Snapshot> wait_for(const Store& store,
                                                const std::function<bool(const Snapshot&)>& ready) {
  SnapshotReader reader = store.snapshots();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::shared_ptr<const Snapshot> last = store.snapshot();
  while (!ready(*last) && std::chrono::steady_clock::now() < deadline) {
    auto poll = reader.wait_newer(std::chrono::milliseconds(50));
    if (poll.value) last = poll.value;
    last = store.snapshot();
  }
  return last;
}

// The environment that makes this binary act as a child (see child_process_test.cpp).
inline std::vector<std::pair<std::string, std::string>> child_env(const std::string& mode, const Dirs& dirs) {
  return {{"ZORV_STORE_CHILD", mode}, {"ZORV_TEST_CONFIG", dirs.config}, {"ZORV_TEST_STATE", dirs.state}};
}

inline std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace zorv_store::store::testing
