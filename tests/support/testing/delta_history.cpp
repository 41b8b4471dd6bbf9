/*
 * Builds a repository whose history gives git much to store as deltas, then reads its objects back
 * through git. The constructor commits, repacks if asked and fills `objects` from one batch
 * listing; deepest_chain() asks git about the packs afterwards.
 */
#include "testing/delta_history.h"

#include <algorithm>
#include <sstream>

namespace zorv_testing {

DeltaHistory::DeltaHistory(const std::vector<std::string>& repack) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "line " + std::to_string(i) + " of the file\n";
  for (int v = 0; v < 30; ++v) {
    // The text always ends in a line feed, so the search finds one from any start and the new line
    // goes in between whole lines.
    const size_t at = text.find('\n', static_cast<size_t>(v * 97) % text.size());
    text.insert(at + 1, "version " + std::to_string(v) + "\n");
    repo.write("src/deep/file.txt", text);
    repo.write("src/other" + std::to_string(v % 4) + ".txt", std::to_string(v) + "\n");
    // Between 16 and 29 bytes: a string made that long gets more room than it asked for.
    repo.write("src/short.txt", "short, version " + std::to_string(v) + "\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "version " + std::to_string(v)});
  }
  if (!repack.empty()) repo.git(repack);
  // "<id> <type> <size>", a line feed, the bytes and a line feed, for every object.
  const std::string all = repo.git({"cat-file", "--batch-all-objects", "--batch"}).out;
  // The bytes are taken by the size in the head, not by searching, because they may hold line
  // feeds. For "<id> blob 5", `at` moves past the head, 5 bytes and the closing line feed.
  for (size_t at = 0; at < all.size();) {
    const size_t nl = all.find('\n', at);
    std::istringstream head(all.substr(at, nl - at));
    std::string id, type;
    size_t size = 0;
    head >> id >> type >> size;
    objects.push_back({id, type, all.substr(nl + 1, size)});
    at = nl + 1 + size + 1;
  }
}

size_t DeltaHistory::deepest_chain() const {
  size_t deepest = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(objects_folder() / "pack", ec))
    if (e.path().extension() == ".idx") {
      std::istringstream lines(repo.out({"verify-pack", "-v", e.path().string()}));
      for (std::string line; std::getline(lines, line);)
        if (line.starts_with("chain length = ")) deepest = std::max<size_t>(deepest, std::stoul(line.substr(15)));
    }
  return deepest;
}

}  // namespace zorv_testing
