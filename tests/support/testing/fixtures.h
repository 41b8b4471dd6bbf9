#pragma once

// The scripts of tests/fixtures that build repositories with git.

#include <filesystem>
#include <string>
#include <vector>

namespace zorv_testing {

// Runs the script tests/fixtures/<script> with `args`; a failure fails the current test. What it
// printed, a line each.
std::vector<std::string> run_fixture(const std::string& script, const std::vector<std::string>& args);

// A blob that a damaged-objects case makes damaged at HEAD:<path> of the repository it builds:
// the case (its script and arguments after the folder) and how the blob is damaged, in the words
// of the error that says so.
struct DamagedBlob {
  std::string script;
  std::vector<std::string> args;
  std::string path;
  std::string what;
};
std::vector<DamagedBlob> damaged_blobs();

}  // namespace zorv_testing
