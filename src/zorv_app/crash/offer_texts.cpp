/*
 * Finds the newest crash report not yet offered, prepares its text for display and mail, and
 * retires it afterwards. The extension holds the state: find_latest_report looks at ".crash" files
 * and retire_reports renames them to ".txt", so a report has to be found before it is retired.
 * Both rely on path order as age order, which holds while the seconds that begin the names have
 * the same number of digits.
 */
#include "zorv_app/crash/offer_texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "zorv_app/crash/backtrace.h"
#include "zorv_base/utf8.h"
#include "zorv_store/store/files.h"

namespace zorv_app::crash {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProductName = "Lorvandel";

bool is_report_name(const fs::path& path) {
  const fs::path extension = path.extension();
  return extension == ".crash" || extension == ".txt";
}

// Returns at most limit bytes, and nothing at all when a read fails, so a partly read file is not
// taken for a whole one.
std::optional<std::string> read_start(const fs::path& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  bytes.resize(limit);
  size_t filled = 0;
  bool failed = false;
  while (filled < limit) {
    // One read may return less than asked for, so the loop goes on until the limit or the end of
    // the file, where read returns 0. A read interrupted by a signal is tried again.
    ssize_t got = ::read(fd, bytes.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  // Cuts off the zero bytes that the file did not fill.
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::vector<fs::path> read_dir_sorted(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return out;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    if (is_report_name(it->path().filename())) out.push_back(it->path());
  }
  // The directory gives its entries in no set order, and callers take the last as newest and the
  // first as oldest.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<CrashReport> find_latest_report(const fs::path& folder) {
  const std::vector<fs::path> files = read_dir_sorted(folder);
  auto newest = std::find_if(files.rbegin(), files.rend(), [](const fs::path& p) { return p.extension() == ".crash"; });
  if (newest == files.rend()) return std::nullopt;
  auto bytes = read_start(*newest, kReportReadLimit);
  if (!bytes) return std::nullopt;
  std::string text = zorv_base::lossy_utf8(*bytes);
  // The result is compared with the converted text and not with the raw bytes, so replaced invalid
  // UTF-8 alone does not cause a rewrite. A file that fills the read limit is left alone, as
  // writing it back could lose its tail.
  std::string mended = demangle_frame_names(text);
  // The report on disk reads as the one offered, unless it was longer than what was read.
  if (mended != text && bytes->size() < kReportReadLimit) (void)zorv_store::store::write_file(*newest, mended, false);
  return CrashReport{*newest, std::move(mended)};
}

void retire_reports(const fs::path& folder) {
  std::error_code ignored;
  for (const fs::path& file : read_dir_sorted(folder)) {
    if (file.extension() != ".crash") continue;
    fs::path retired = file;
    retired.replace_extension(".txt");
    fs::rename(file, retired, ignored);
    // A report that cannot be renamed is removed, or it would be offered again.
    if (ignored) fs::remove(file, ignored);
  }
  // Listed again because the names have changed; files retired earlier count towards the limit
  // too.
  std::vector<fs::path> files = read_dir_sorted(folder);
  // Without this return the unsigned subtraction below would wrap. With 13 files, indexes 0 to 2
  // are removed.
  if (files.size() <= kKeptReports) return;
  for (size_t i = 0; i < files.size() - kKeptReports; ++i) fs::remove(files[i], ignored);
}

std::string detail_block(std::string_view report) {
  std::string out;
  while (!report.empty()) {
    size_t end = report.find('\n');
    std::string_view line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    // A carriage return goes only together with a line feed; on an unfinished last line it stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("Location: ") && !line.starts_with("Message: ")) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that a byte such as 0xC3 becomes "%C3" and not a negative number.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == '\r') {
      // Dropping it makes "\r\n" and "\n" both come out as a single "%0D%0A".
      continue;
    } else if (c == '\n') {
      out += "%0D%0A";
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string mail_subject() { return fmt::format("{} crash report", kProductName); }

std::string mail_body(const CrashReport& report) {
  std::string body = fmt::format(
      "(Please say what you were doing when {} stopped, if you remember. Everything below is the report; remove what "
      "you would rather not send.)\n\n",
      kProductName);
  // The limit counts the report's bytes before encoding; the preface and the closing note come on
  // top.
  if (report.text.size() <= kMailReportBytes) {
    body += report.text;
    return body;
  }
  body += zorv_base::utf8_prefix(report.text, kMailReportBytes);
  body += fmt::format("\n[cut short here; the whole report is the file {}]\n", report.path.string());
  return body;
}

std::string mail_link(std::string_view address, const CrashReport& report) {
  // Subject and body are encoded on their own, so an "&" or "=" inside a report does not split the
  // query.
  return fmt::format("mailto:{}?subject={}&body={}", address, percent_encode(mail_subject()),
                     percent_encode(mail_body(report)));
}

}  // namespace zorv_app::crash
