// Any bytes as the commit-graph of a real repository: the history loads from it (or without
// it, with a warning) or fails with an error, and a search over what loaded finishes; nothing
// crashes or reads outside the file. The corpus holds the repository's own commit-graph.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zorv_base/log.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"
#include "zorv_git/search/engine.h"

namespace {

// A repository of a dozen commits over three files, with a side branch merged back and a tag,
// the same commit ids every time (fixed names and dates), and a commit-graph with Bloom filters.
constexpr const char* kMakeRepository = R"(set -e
export HOME="$PWD" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Fuzz GIT_AUTHOR_EMAIL=fuzz@example.com
export GIT_COMMITTER_NAME=Fuzz GIT_COMMITTER_EMAIL=fuzz@example.com
git init -q -b main
at() { export GIT_AUTHOR_DATE="@$((1700000000 + $1 * 60)) +0000" GIT_COMMITTER_DATE="@$((1700000000 + $1 * 60)) +0000"; }
for i in 1 2 3 4 5 6; do at $i; mkdir -p d; echo $i >> d/f$((i % 3)); git add -A; git commit -q -m "commit $i"; done
git checkout -q -b side HEAD~2
for i in 7 8 9; do at $i; echo $i >> s.txt; git add -A; git commit -q -m "side $i"; done
git checkout -q main
at 10; echo 10 >> d/f1; git add -A; git commit -q -m "commit 10"
at 11; git merge -q --no-ff -m "merge side" side
at 12; git tag -a -m "release" v1
git commit-graph write --reachable --changed-paths
)";

const std::filesystem::path& repository() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-history-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string command = "cd '" + pattern + "' && sh -c '" + [] {
      std::string script;
      for (const char* c = kMakeRepository; *c; ++c) script += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
      return script;
    }() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::abort();
    // The warnings of unusable graphs would fill the output.
    zorv_base::log::set_for_test(zorv_base::log::Level::Error, [](std::string_view) {});
    return std::filesystem::path(pattern);
  }();
  // Made after `dir`, so ended before it: the folder goes at exit while its name still stands.
  struct HistoryFuzzCleanup {
    const std::filesystem::path& dir;
    ~HistoryFuzzCleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const HistoryFuzzCleanup cleanup{dir};
  return dir;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv_git;
  const std::filesystem::path info = repository() / ".git/objects/info";
  {
    std::error_code ec;
    std::filesystem::remove(info / "commit-graph", ec);  // git leaves it read-only
    std::ofstream out(info / "commit-graph", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto repo = GitRepo::open(repository());
  if (!repo) std::abort();
  loader::HistoryFilter filter;
  filter.main_line_only = size % 2 == 1;
  auto history = loader::load_history(*repo, filter, [] { return false; });
  if (!history) return 0;
  auto shared = std::make_shared<const loader::History>(std::move(*history));
  for (std::string_view text : {"path:d/f1", "commit", "author:fuzz after:2023-01-01"}) {
    auto parsed = search::query::parse_now(text);
    if (!parsed) std::abort();
    auto query = std::make_shared<const search::SearchQuery>(std::move(*parsed));
    search::SearchContext context;
    auto [cell, reader] = refresh::ResultCell<search::SearchResult>::create(search::SearchResult{});
    search::run(context, shared, query, cell, refresh::SupersedeToken(std::make_shared<std::atomic<uint64_t>>(0), 0));
    if (!reader.latest()->done) std::abort();
  }
  return 0;
}
