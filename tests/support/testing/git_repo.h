#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zorv_testing {

// A throw-away repository made with the real `git`. Commits get increasing, fixed dates so
// that histories are reproducible.
class GitRepo {
 public:
  // `init_args` go after "git init" (for example "--bare").
  explicit GitRepo(std::vector<std::string> init_args = {});

  const std::filesystem::path& path() const { return dir_.path(); }

  // Runs git in the repository; a failure fails the current test and returns the result.
  RunResult git(const std::vector<std::string>& args, std::string_view input = {}) const;
  // The trimmed standard output of a successful git command.
  std::string out(const std::vector<std::string>& args) const;

  void write(std::string_view relative, std::string_view contents) const;
  // Stages everything and commits; returns the new commit's id.
  std::string commit(std::string_view message);
  // Writes a file, stages it and commits.
  std::string commit_file(std::string_view relative, std::string_view contents, std::string_view message);

 private:
  TempDir dir_;
  int clock_ = 0;
};

// Environment pairs that give a commit a fixed date `tick` seconds after an epoch.
std::vector<std::pair<std::string, std::string>> commit_date_env(int tick);

}  // namespace zorv_testing
