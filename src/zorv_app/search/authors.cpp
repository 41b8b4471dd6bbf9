/*
 * Collects distinct author names from decoded rows into a capped list; the set finds duplicates
 * while the list keeps the order.
 */
#include "zorv_app/search/authors.h"

#include <algorithm>
#include <limits>

namespace zorv_app::search {

void note_authors(AuthorSuggestions& authors, const zorv_git::history::RowDetails& details, uint32_t first,
                  uint64_t end) {
  // Rows are 32-bit, so a larger end is cut; the 64-bit counter can't wrap before reaching it.
  end = std::min<uint64_t>(end, std::numeric_limits<uint32_t>::max());
  for (uint64_t row = first; row < end; ++row) {
    // The first test keeps the subtraction from wrapping below zero. With `details.first` 10 and
    // three entries, the range [8, 12) skips rows 8 and 9 and reads entries 0 and 1.
    if (row < details.first || row - details.first >= details.entries.size()) continue;
    const auto& entry = details.entries[row - details.first];
    if (!entry) continue;
    // Tested before the insert, so a name is never marked as seen without being listed.
    if (authors.list.size() >= kMaxAuthors) return;
    if (entry->author.empty() || !authors.seen.insert(entry->author).second) continue;
    authors.list.emplace_back(entry->author);
  }
}

}  // namespace zorv_app::search
