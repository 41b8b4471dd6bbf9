#pragma once

// What the command log panel lists: the records that pass its filter, newest first, and the
// flat list of entries its virtual list draws (a row per record, and under the selected one
// its folder, command line and output as detail lines), with the texts of a row's cells.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/shared_string.h"
#include "zorv_git/operation/runner/command_log.h"

namespace zorv_app::command_log {

using zorv_git::operation::CommandRecord;
using zorv_git::operation::CommandRecords;

enum class CommandLogFilter : uint8_t { All = 0, User = 1, Background = 2 };

// The most lines one text adds to the details.
inline constexpr size_t kDetailLineLimit = 200;

struct RecordEntry {
  size_t row = 0;  // index into the rows
};
struct DetailEntry {
  frame::SharedString text;
  bool monospace = false;
  friend bool operator==(const DetailEntry&, const DetailEntry&) = default;
};
using LogListEntry = std::variant<RecordEntry, DetailEntry>;

struct LogRows {
  CommandRecords rows;  // newest first
  std::vector<LogListEntry> entries;
  std::optional<uint64_t> selected;  // cleared when its record is not among the rows
};

bool passes(const CommandRecord& record, CommandLogFilter filter);

// The selected record's detail lines as last built, so that a new record arriving does not
// build them again: kept while the record (the same published record) and the home folder stay.
struct DetailCache {
  std::shared_ptr<const CommandRecord> record;
  std::optional<std::string> home;
  std::vector<DetailEntry> lines;
};

// `records` is the log's list, oldest first; `home` the user's home folder, when known. With a
// cache, the selected record's details come from it when it holds them, and are kept in it.
LogRows build_rows(const CommandRecords& records, CommandLogFilter filter, std::optional<uint64_t> selected,
                   const std::optional<std::string>& home, DetailCache* cache = nullptr);

// A text as detail lines: split at line feeds (a carriage return before one dropped, no empty
// line after a final one), tabs as four spaces, at most kDetailLineLimit lines and then a line
// that tells how many more there were.
void append_text_lines(std::string_view text, std::vector<DetailEntry>& out);
// The selected record's details, in order.
std::vector<DetailEntry> detail_lines(const CommandRecord& record, const std::optional<std::string>& home);
// "In ~/src/app": the folder with the home folder written as "~".
std::string folder_line(const std::string& folder, const std::optional<std::string>& home);

// "14:03:59": the time of day of `started` shifted by `utc_offset` seconds (a time before 1970
// counts as 0).
std::string start_time_text(std::chrono::system_clock::time_point started, int32_t utc_offset);
// "999 ms", "1.2 s", "1 min 1 s".
std::string duration_text(std::chrono::nanoseconds duration);
// The duration cell: empty unless the record finished.
std::string duration_cell(const CommandRecord& record);

enum class StatusTone : uint8_t { Normal, Faint, Danger };
struct StatusCell {
  std::string text;
  StatusTone tone = StatusTone::Normal;
  friend bool operator==(const StatusCell&, const StatusCell&) = default;
};
StatusCell status_cell(const CommandRecord& record);

// "1 command", "{} commands".
std::string count_text(size_t rows);
// What an empty list says under each filter.
std::string_view empty_text(CommandLogFilter filter);

}  // namespace zorv_app::command_log
