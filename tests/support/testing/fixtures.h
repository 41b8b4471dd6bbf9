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

// The ids of the objects in the packs of the repository at `repo`, as their indexes list them
// (git reads none of the objects), with their types as git reads them, but for the ids in
// `unread`, whose type is left empty.
struct PackedId {
  std::string id;
  std::string type;
};
std::vector<PackedId> packed_ids(const std::filesystem::path& repo, const std::vector<std::string>& unread = {});

}  // namespace zorv_testing
