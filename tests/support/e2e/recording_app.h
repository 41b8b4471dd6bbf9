#pragma once

// Recording programs put on a test's PATH in place of the apps the program opens, and the wait
// for what they recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "testing/temp_dir.h"

namespace zorv_testing::e2e {

// A program that writes its folder and arguments to `<folder>/<name>.log`.
inline void recording_app(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path log = folder / (name + ".log");
  zorv_testing::write_file(folder / name, "#!/bin/sh\n{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > \"" +
                                              log.string() + ".part\" && mv \"" + log.string() + ".part\" \"" +
                                              log.string() + "\"\n");
  std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
}

// Waits until `path` exists and returns what it holds.
inline std::string wait_for_file(const std::filesystem::path& path) {
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); std::chrono::steady_clock::now() < deadline;) {
    if (std::filesystem::exists(path)) return zorv_testing::read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "waited in vain for " << path;
  return "";
}

}  // namespace zorv_testing::e2e
