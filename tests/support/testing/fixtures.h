#pragma once

// The scripts of tests/fixtures that build repositories with git.

#include <filesystem>
#include <string>
#include <vector>

namespace zorv_testing {

// Runs the script tests/fixtures/<script> with `args`; a failure fails the current test. What it
// printed, a line each.
std::vector<std::string> run_fixture(const std::string& script, const std::vector<std::string>& args);

// A blob that a damaged-objects case made damaged: the repository it built, the file at HEAD
// whose blob it is, the blob's id, how it is damaged in the words of the error that says so, and
// the case (its script and arguments).
struct DamagedBlob {
  std::filesystem::path repo;
  std::string path;
  std::string id;
  std::string what;
  std::string made_by;
};
// Runs each damaged-objects case that damages a blob, in a folder of its own under `folder`.
std::vector<DamagedBlob> make_damaged_blobs(const std::filesystem::path& folder);

}  // namespace zorv_testing
