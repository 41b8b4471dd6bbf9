#pragma once

// What the crash report offer reads, writes and says: the report files of the crash folder
// (unoffered "<seconds>-<pid>.crash", offered ".txt"), the newest unoffered report, retiring
// reports once offered (keeping the ten newest files), the sheet's detail lines and the
// e-mail link that carries a report into a draft.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_app::crash {

// The most bytes of a report that are read.
inline constexpr size_t kReportReadLimit = 262144;
// The most bytes of a report that go into an e-mail body.
inline constexpr size_t kMailReportBytes = 6000;
// How many report files the folder keeps.
inline constexpr size_t kKeptReports = 10;

struct CrashReport {
  std::filesystem::path path;
  std::string text;  // the first kReportReadLimit bytes, invalid UTF-8 replaced
  friend bool operator==(const CrashReport&, const CrashReport&) = default;
};

// The folder's files with the extension "crash" or "txt", sorted by path; empty when the
// folder cannot be read.
std::vector<std::filesystem::path> read_dir_sorted(const std::filesystem::path& folder);
// The newest ".crash" report; none when there is none or it cannot be read (older ones are
// not tried).
std::optional<CrashReport> find_latest_report(const std::filesystem::path& folder);
// Every ".crash" becomes ".txt" (removed when the rename fails); then only the ten newest
// files stay. Failures are ignored.
void retire_reports(const std::filesystem::path& folder);

// The report's "Location: " and "Message: " lines, in order, joined by line feeds.
std::string detail_block(std::string_view report);

// Bytes outside ALPHA, DIGIT and "-._~" as "%XX"; a carriage return dropped, a line feed as
// "%0D%0A".
std::string percent_encode(std::string_view text);

std::string mail_subject();
// The preface, a blank line and the report, cut at a character boundary at or below 6000
// bytes with a line naming the file when longer.
std::string mail_body(const CrashReport& report);
// "mailto:<address>?subject=…&body=…".
std::string mail_link(std::string_view address, const CrashReport& report);

}  // namespace zorv_app::crash
