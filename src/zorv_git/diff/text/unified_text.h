#pragma once

// A TextDiff as the hunks of a unified diff, in git's notation: "@@ -start,count +start,count
// @@" headers (1-based; a count of 1 is left out; an empty side names the line before it),
// lines prefixed with ' ', '-' or '+', and "\ No newline at end of file" after a last line
// without a line feed. Used to hold the line diff against git's own output.

#include <string>

#include "zorv_git/diff/text/line_diff.h"

namespace zorv_git::diff::text {

std::string unified_text(const TextDiff& diff);

}  // namespace zorv_git::diff::text
