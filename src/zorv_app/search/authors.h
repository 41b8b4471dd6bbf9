#pragma once

// The author suggestions of the commit search field, gathered from the graph's decoded rows:
// distinct author names in the order first met, at most 512.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/shared_string.h"
#include "zorv_git/history/row_details.h"

namespace zorv_app::search {

inline constexpr size_t kMaxAuthors = 512;

struct AuthorSuggestions {
  std::unordered_set<std::string> seen;
  std::vector<frame::SharedString> list;
};

// Adds the authors of the decoded rows of [first, end) of `details`, in row order; `end` is
// cut where first + count would pass the 32-bit rows.
void note_authors(AuthorSuggestions& authors, const zorv_git::history::RowDetails& details, uint32_t first,
                  uint64_t end);

}  // namespace zorv_app::search
