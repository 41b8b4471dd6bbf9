// Any bytes as a commit-graph file: opening either refuses them or gives a graph whose every
// read stays inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zorv_git/commit_graph/commit_graph.h"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-graph-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  // Made after `dir`, so ended before it: the folder goes at exit while its name still stands.
  struct GraphFuzzCleanup {
    const std::filesystem::path& dir;
    ~GraphFuzzCleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const GraphFuzzCleanup cleanup{dir};
  return dir;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = scratch() / "commit-graph";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto graph = zorv_git::commit_graph::CommitGraph::open(scratch());
  if (!graph) return 0;
  const auto& g = **graph;
  std::vector<zorv_git::commit_graph::CommitGraph::Entry> entries;
  g.read_entries([&](uint32_t, const auto& e) { entries.push_back(e); });
  uint64_t sink = 0;
  for (uint32_t pos = 0; pos < g.commit_count(); ++pos) {
    zorv_git::Oid id = g.id_at(pos);
    sink += g.position(id).value_or(0) + g.commit_time(pos);
    const auto& e = entries[pos];
    if (e.second != zorv_git::commit_graph::kParentNone && (e.second & zorv_git::commit_graph::kExtraEdges)) {
      g.for_each_extra_parent(pos, e.second, [&](uint32_t p) { sink += p; });
    }
  }
  return static_cast<int>(sink & 0);
}
