/*
 * Builds git repositories for tests by running the real git in a temporary folder. Commands go
 * through git(), which dates them from clock_; commit() moves that clock on before it stages, so
 * later commits get later dates. A failing command is recorded as a test failure without stopping
 * the caller.
 */
#include "testing/git_repo.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv_testing {

// One tick is a minute: tick 2 gives "1700000120 +0000" for both dates.
std::vector<std::pair<std::string, std::string>> commit_date_env(int tick) {
  std::string date = std::to_string(1700000000 + tick * 60) + " +0000";
  return {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}};
}

GitRepo::GitRepo(std::vector<std::string> init_args) : dir_("zorv-repo") {
  std::vector<std::string> args = {"init", "-q"};
  args.insert(args.end(), init_args.begin(), init_args.end());
  git(args);
}

RunResult GitRepo::git(const std::vector<std::string>& args, std::string_view input) const {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options{path(), std::string(input), commit_date_env(clock_)};
  RunResult r = run(argv, options);
  if (!r.ok()) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    ADD_FAILURE() << line << "failed with " << r.status << ": " << r.err;
  }
  return r;
}

std::string GitRepo::out(const std::vector<std::string>& args) const {
  std::string s = git(args).out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void GitRepo::write(std::string_view relative, std::string_view contents) const {
  write_file(path() / relative, contents);
}

// The first commit uses tick 1; a commit run straight through git() repeats the current tick.
std::string GitRepo::commit(std::string_view message) {
  ++clock_;
  git({"add", "-A"});
  git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  return out({"rev-parse", "HEAD"});
}

std::string GitRepo::commit_file(std::string_view relative, std::string_view contents, std::string_view message) {
  write(relative, contents);
  return commit(message);
}

}  // namespace zorv_testing
