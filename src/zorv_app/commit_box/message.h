#pragma once

// The commit message as the box composes it from its two fields, a loaded message split back
// into them, and the counts the box shows beside them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_app::commit_box {

// The summary and the description, as they stand in the fields.
struct MessageTexts {
  std::string summary;
  std::string description;
  bool operator==(const MessageTexts&) const = default;
};

// `text` without Unicode white space at its end.
std::string_view trim_end_white_space(std::string_view text);

// The summary trimmed; with a description that is not blank, an empty line and the
// description trimmed at its end follow. Always ends in one line feed.
std::string compose_message(std::string_view summary, std::string_view description);

// A message split at its first line feed: the first line trimmed, and the rest after the line
// feeds that follow it at once. A one-line message keeps its leading white space.
MessageTexts split_message(std::string_view message);

// Blank fields, or fields holding exactly what the box itself placed there.
bool fields_untouched(const MessageTexts& fields, const std::optional<MessageTexts>& placed);

// Unicode scalar values in `text`.
size_t char_count(std::string_view text);

// The longest line of `text` in Unicode scalar values; a carriage return before a line feed
// belongs to the line break.
size_t longest_line(std::string_view text);

// The first non-blank line of the cleaned output, trimmed: the failure card's detail line.
std::optional<std::string> failure_detail(std::string_view output);

inline constexpr size_t kSummaryLimit = 50;
inline constexpr size_t kLineLimit = 72;

// "{}/{}" above the summary limit, else nothing.
std::optional<std::string> summary_counter(size_t summary_chars);
// "longest line {}/{}" above the line limit, else nothing.
std::optional<std::string> longest_line_label(size_t longest);

}  // namespace zorv_app::commit_box
