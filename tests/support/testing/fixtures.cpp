/*
 * Makes test data by running Python scripts and git, and reports a failed script or index listing
 * as a test failure without stopping the caller. make_damaged_blobs() builds its repositories
 * through run_fixture(); packed_ids() lists what the packs of a repository hold.
 */
#include "testing/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "testing/process.h"

namespace zorv_testing {

std::vector<std::string> run_fixture(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", std::string(ZORV_FIXTURES_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult made = run(argv);
  EXPECT_TRUE(made.ok()) << script << ": " << made.err;
  std::vector<std::string> lines;
  for (size_t at = 0; at < made.out.size();) {
    // "a\nb\n" gives "a" and "b" with no empty line after them. A last line without a line feed is
    // kept, since substr cuts the overlong count to what is left.
    const size_t nl = made.out.find('\n', at);
    lines.push_back(made.out.substr(at, nl - at));
    at = nl == std::string::npos ? made.out.size() : nl + 1;
  }
  return lines;
}

std::vector<DamagedBlob> make_damaged_blobs(const std::filesystem::path& folder) {
  struct Case {
    const char* script;
    std::vector<std::string> args;
    const char* path;
    const char* what;
  } cases[] = {
      {"ref-delta-cycle", {}, "a.txt", "its chain of deltas never ends"},
      {"blob-size-claim", {}, "c.txt", "it claims 2147483648 bytes and holds 46"},
      {"blob-size-claim", {"--packed"}, "c.txt", "it claims 2147483648 bytes and holds 46"},
  };
  std::vector<DamagedBlob> out;
  for (const Case& c : cases) {
    // The count so far names the folder, "0", "1" and so on, so two cases of the same script stay
    // apart.
    DamagedBlob blob{folder / std::to_string(out.size()), c.path, {}, c.what, c.script};
    for (const std::string& a : c.args) blob.made_by += " " + a;
    std::vector<std::string> args = {blob.repo.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_fixture(std::string("damaged-objects/") + c.script, args);
    // Keeps the 40 hex digits of the id and drops the line feed after them.
    blob.id = run({"git", "-C", blob.repo.string(), "rev-parse", "HEAD:" + blob.path}).out.substr(0, 40);
    out.push_back(std::move(blob));
  }
  return out;
}

std::vector<PackedId> packed_ids(const std::filesystem::path& repo, const std::vector<std::string>& unread) {
  std::vector<PackedId> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(repo / ".git/objects/pack", ec)) {
    if (e.path().extension() != ".idx") continue;
    // show-index reads the index from its standard input, hence the shell's redirection.
    RunResult listed = sh("git show-index < '" + e.path().string() + "'", repo);
    EXPECT_TRUE(listed.ok()) << listed.err;
    std::istringstream lines(listed.out);
    // A line holds offset, id and checksum, split at blanks; just the id is used.
    for (std::string offset, id, crc; lines >> offset >> id >> crc;) {
      std::string type;
      // Ids in `unread` are never handed to cat-file and come back with an empty type.
      if (std::find(unread.begin(), unread.end(), id) == unread.end())
        type = run({"git", "-C", repo.string(), "cat-file", "-t", id}).out;
      while (!type.empty() && type.back() == '\n') type.pop_back();
      out.push_back({id, type});
    }
  }
  return out;
}

}  // namespace zorv_testing
