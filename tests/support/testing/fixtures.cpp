#include "testing/fixtures.h"

#include <gtest/gtest.h>

#include "testing/process.h"

namespace zorv_testing {

std::vector<std::string> run_fixture(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", std::string(ZORV_FIXTURES_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult made = run(argv);
  EXPECT_TRUE(made.ok()) << script << ": " << made.err;
  std::vector<std::string> lines;
  for (size_t at = 0; at < made.out.size();) {
    const size_t nl = made.out.find('\n', at);
    lines.push_back(made.out.substr(at, nl - at));
    at = nl == std::string::npos ? made.out.size() : nl + 1;
  }
  return lines;
}

std::vector<DamagedBlob> damaged_blobs() {
  return {
      {"damaged-objects/ref-delta-cycle", {}, "a.txt", "its chain of deltas never ends"},
      {"damaged-objects/blob-size-claim", {}, "c.txt", "it claims 2147483648 bytes and holds 46"},
      {"damaged-objects/blob-size-claim", {"--packed"}, "c.txt", "it claims 2147483648 bytes and holds 46"},
  };
}

}  // namespace zorv_testing
