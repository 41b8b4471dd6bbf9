#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorv_testing {

struct RunResult {
  int status = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
  bool ok() const { return status == 0; }
};

struct RunOptions {
  std::filesystem::path cwd;
  std::string input;
  std::vector<std::pair<std::string, std::string>> env;  // added to the test environment
};

// Runs a program (looked up on PATH) to its end, feeding `input` and capturing both outputs.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs `script` with /bin/sh -c in `cwd`.
RunResult sh(const std::string& script, const std::filesystem::path& cwd = {});

}  // namespace zorv_testing
