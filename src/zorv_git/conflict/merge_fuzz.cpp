// Feeds three arbitrary texts (cut at 0x01 bytes) to the three-way line merge and checks its
// promises: plain stretches are never empty nor next to each other, a side equal to the base
// leaves the other side's text, and equal sides never conflict. The hunks' side-by-side rows
// and word changes are computed too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorv_git/conflict/model.h"
#include "zorv_git/conflict/sides.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string plain_text(const std::vector<zorv_git::conflict::ConflictSegment>& segments, bool* conflicted) {
  std::string out;
  bool last_plain = false;
  for (const auto& segment : segments) {
    if (const auto* plain = std::get_if<std::string>(&segment)) {
      require(!plain->empty() && !last_plain);
      out += *plain;
      last_plain = true;
    } else {
      *conflicted = true;
      last_plain = false;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv_git::conflict;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (auto& part : parts) {
    size_t cut = input.find('\x01');
    part = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  }
  auto [base, ours, theirs] = parts;
  auto segments = merge_lines(base, ours, theirs);
  bool conflicted = false;
  std::string merged = plain_text(segments, &conflicted);
  if (theirs == base) require(!conflicted && merged == ours);
  if (ours == base) require(!conflicted && merged == theirs);
  if (ours == theirs) require(!conflicted && merged == ours);
  for (const auto& segment : segments) {
    if (const auto* hunk = std::get_if<ConflictHunk>(&segment)) {
      (void)align_sides(*hunk);
      (void)word_changes(hunk->ours, hunk->theirs);
    }
  }
  return 0;
}
