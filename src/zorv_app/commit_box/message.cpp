/*
 * Turns the two fields into one commit message and back, and derives the counts and the detail
 * line shown with them. trim_end_white_space returns a view into the caller's text, so its result
 * must not outlive that text. Composing and splitting are not exact inverses: white space trimmed
 * on the way out does not come back.
 */
#include "zorv_app/commit_box/message.h"

#include <fmt/format.h>

#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_base/utf8.h"

namespace zorv_app::commit_box {

std::string_view trim_end_white_space(std::string_view text) {
  // Where the text trimmed at both ends stops is where its trailing white space starts.
  std::string_view both = zorv_base::trim_white_space(text);
  // The subtraction below needs a pointer into the text, which an empty view need not hold.
  if (both.empty()) return {};
  return text.substr(0, static_cast<size_t>(both.data() - text.data()) + both.size());
}

std::string compose_message(std::string_view summary, std::string_view description) {
  std::string message(zorv_base::trim_white_space(summary));
  std::string_view body = trim_end_white_space(description);
  if (!zorv_base::trim_white_space(body).empty()) {
    message += "\n\n";
    message += body;
  }
  message += '\n';
  return message;
}

MessageTexts split_message(std::string_view message) {
  std::string_view t = trim_end_white_space(message);
  size_t feed = t.find('\n');
  if (feed == std::string_view::npos) return {std::string(t), {}};
  MessageTexts out{std::string(zorv_base::trim_white_space(t.substr(0, feed))), {}};
  // Only bare line feeds are skipped, so indentation or a carriage return on the next line stays
  // in the description.
  size_t rest = feed + 1;
  while (rest < t.size() && t[rest] == '\n') ++rest;
  out.description = std::string(t.substr(rest));
  return out;
}

bool fields_untouched(const MessageTexts& fields, const std::optional<MessageTexts>& placed) {
  if (zorv_base::trim_white_space(fields.summary).empty() && zorv_base::trim_white_space(fields.description).empty())
    return true;
  // The match is exact: one added trailing space already makes the fields count as touched.
  return placed && *placed == fields;
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  // Advances by the decoded size, so a two-byte character counts once; the loop relies on each
  // step being at least one byte.
  for (size_t pos = 0; pos < text.size(); ++count) pos += zorv_base::decode_utf8(text, pos).size;
  return count;
}

size_t longest_line(std::string_view text) {
  size_t longest = 0;
  while (!text.empty()) {
    size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    longest = std::max(longest, char_count(line));
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the last line
    // would repeat for ever.
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return longest;
}

std::optional<std::string> failure_detail(std::string_view output) {
  // Cleaned before it is split, so a line holding nothing but colour codes counts as blank.
  std::string plain = terminal_output::plain_text(output);
  std::string_view rest = plain;
  while (!rest.empty()) {
    size_t feed = rest.find('\n');
    std::string_view line = zorv_base::trim_white_space(rest.substr(0, feed));
    if (!line.empty()) return std::string(line);
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  return std::nullopt;
}

std::optional<std::string> summary_counter(size_t summary_chars) {
  if (summary_chars <= kSummaryLimit) return std::nullopt;
  return fmt::format("{}/{}", summary_chars, kSummaryLimit);
}

std::optional<std::string> longest_line_label(size_t longest) {
  if (longest <= kLineLimit) return std::nullopt;
  return fmt::format("longest line {}/{}", longest, kLineLimit);
}

}  // namespace zorv_app::commit_box
