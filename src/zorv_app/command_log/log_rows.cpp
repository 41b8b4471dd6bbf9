/*
 * Turns command records into the rows, detail lines and cell texts that the panel shows.
 * build_rows filters and reverses the records and puts the lines from detail_lines under the
 * selected one; the remaining functions format single cells and captions. Nothing is kept here
 * between calls: the one state is the DetailCache that the caller may pass in.
 */
#include "zorv_app/command_log/log_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "zorv_git/error.h"

namespace zorv_app::command_log {

using zorv_git::operation::CommandFinished;
using zorv_git::operation::CommandStartFailed;

namespace {

// The false marks a line worded here; append_text_lines sets true on the lines it splits from a
// given text.
DetailEntry heading(std::string text) { return DetailEntry{frame::SharedString(std::move(text)), false}; }

}  // namespace

bool passes(const CommandRecord& record, CommandLogFilter filter) {
  switch (filter) {
    case CommandLogFilter::User: return !record.background;
    case CommandLogFilter::Background: return record.background;
    case CommandLogFilter::All: break;
  }
  return true;
}

// Shortens a folder under the home folder: with home "/home/a/", "/home/a/src" gives "In ~/src".
// Without a home, or with an empty one, the folder is shown in full.
std::string folder_line(const std::string& folder, const std::optional<std::string>& home) {
  if (home && !home->empty()) {
    // Trailing slashes go, but a home of "/" keeps its one character; the test for "/" below then
    // lets "/srv" become "In ~/srv".
    std::string_view base = *home;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (folder == base) return "In ~";
    // "/home/ab" does not lie in "/home/a": the rest must start at a separator.
    if (folder.size() > base.size() && folder.starts_with(base) &&
        (folder[base.size()] == '/' || base == "/")) {
      std::string_view rest = std::string_view(folder).substr(base.size());
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      // The rest is empty when the folder is the home folder with slashes after it.
      return rest.empty() ? "In ~" : fmt::format("In ~/{}", rest);
    }
  }
  return "In " + folder;
}

// Appends one entry per line. Blank lines inside the text are kept, but a final line break adds
// none: "a\n\nb\n" gives "a", "" and "b". An empty text adds nothing.
void append_text_lines(std::string_view text, std::vector<DetailEntry>& out) {
  size_t shown = 0;
  size_t cut = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A carriage return is dropped only in front of a line break; one at the end of an unfinished
    // last line stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (shown == kDetailLineLimit) {
      // Goes on past the limit just to count, so that the closing line can name how many lines
      // were left out.
      ++cut;
      continue;
    }
    std::string expanded;
    expanded.reserve(line.size());
    for (char c : line) {
      if (c == '\t') {
        expanded += "    ";
      } else {
        expanded += c;
      }
    }
    out.push_back(DetailEntry{frame::SharedString(std::move(expanded)), true});
    ++shown;
  }
  if (cut > 0) out.push_back(heading(fmt::format("… {} more lines: copy the output to see them", cut)));
}

std::vector<DetailEntry> detail_lines(const CommandRecord& record, const std::optional<std::string>& home) {
  std::vector<DetailEntry> out;
  out.push_back(heading(folder_line(zorv_git::path_text(record.folder), home)));
  // An argument may contain line breaks, so the command line can take several entries.
  append_text_lines(record.shell_line(false), out);
  if (!record.finish) {
    out.push_back(heading("Still running"));
  } else if (const auto* failed = std::get_if<CommandStartFailed>(&*record.finish)) {
    out.push_back(heading("It could not be started"));
    append_text_lines(failed->message, out);
  } else {
    // std::get throws on another alternative, so a new kind of ending needs its own branch above.
    const auto& done = std::get<CommandFinished>(*record.finish);
    if (!done.stderr_text.empty()) {
      out.push_back(heading("stderr"));
      append_text_lines(done.stderr_text, out);
    }
    if (!done.stdout_excerpt.empty()) {
      out.push_back(heading("stdout (its start)"));
      append_text_lines(done.stdout_excerpt, out);
    }
    if (done.stderr_text.empty() && done.stdout_excerpt.empty()) out.push_back(heading("It wrote nothing"));
  }
  return out;
}

// Takes the records oldest first and gives the rows newest first.
LogRows build_rows(const CommandRecords& records, CommandLogFilter filter, std::optional<uint64_t> selected,
                   const std::optional<std::string>& home, DetailCache* cache) {
  LogRows out;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    // Null records are skipped here, which lets the code below dereference the rows unchecked.
    if (*it && passes(**it, filter)) out.rows.push_back(*it);
  }
  // A selection that the filter hides is dropped just like one whose record is gone;
  // `out.selected` tells the caller what is left.
  if (selected && std::none_of(out.rows.begin(), out.rows.end(), [&](const auto& r) { return r->id == *selected; })) {
    selected.reset();
  }
  out.selected = selected;
  out.entries.reserve(out.rows.size());
  for (size_t i = 0; i < out.rows.size(); ++i) {
    // The entry holds an index into `out.rows`, so rows and entries must be replaced together.
    out.entries.emplace_back(RecordEntry{i});
    if (!selected || out.rows[i]->id != *selected) continue;
    if (cache == nullptr) {
      for (DetailEntry& line : detail_lines(*out.rows[i], home)) out.entries.emplace_back(std::move(line));
      continue;
    }
    // Records are compared by pointer: a changed record is noticed only as a new object, and one
    // changed in place would keep its old lines.
    if (cache->record != out.rows[i] || cache->home != home) {
      cache->lines = detail_lines(*out.rows[i], home);
      cache->record = out.rows[i];
      cache->home = home;
    }
    // Copied, not moved, so that the cache can serve the next rebuild.
    out.entries.insert(out.entries.end(), cache->lines.begin(), cache->lines.end());
  }
  return out;
}

std::string start_time_text(std::chrono::system_clock::time_point started, int32_t utc_offset) {
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
  if (seconds < 0) seconds = 0;
  // The added day keeps the sum positive for offsets west of UTC: 3600 with an offset of -7200
  // gives 82800, shown as 23:00:00.
  int64_t of_day = (seconds % 86400 + utc_offset % 86400 + 86400) % 86400;
  return fmt::format("{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
}

std::string duration_text(std::chrono::nanoseconds duration) {
  using namespace std::chrono;
  // Cut down to whole milliseconds; a negative duration shows as 0 ms.
  if (duration < seconds(1)) return fmt::format("{} ms", std::max<int64_t>(0, duration_cast<milliseconds>(duration).count()));
  if (duration < seconds(60)) return fmt::format("{:.1f} s", static_cast<double>(duration.count()) / 1e9);
  // Part seconds are dropped: 125.9 s gives "2 min 5 s".
  int64_t whole = duration_cast<seconds>(duration).count();
  return fmt::format("{} min {} s", whole / 60, whole % 60);
}

// Empty while the command runs and when it could not be started, as neither has a duration.
std::string duration_cell(const CommandRecord& record) {
  if (!record.finish) return {};
  const auto* done = std::get_if<CommandFinished>(&*record.finish);
  return done ? duration_text(done->duration) : std::string();
}

StatusCell status_cell(const CommandRecord& record) {
  if (!record.finish) return {"running…", StatusTone::Normal};
  if (std::holds_alternative<CommandStartFailed>(*record.finish)) return {"not started", StatusTone::Danger};
  const auto& done = std::get<CommandFinished>(*record.finish);
  // Must come before the line below, which dereferences the exit code.
  if (!done.exit_code) return {"stopped", StatusTone::Danger};
  return {fmt::format("exit {}", *done.exit_code), *done.exit_code == 0 ? StatusTone::Faint : StatusTone::Danger};
}

std::string count_text(size_t rows) { return rows == 1 ? "1 command" : fmt::format("{} commands", rows); }

std::string_view empty_text(CommandLogFilter filter) {
  switch (filter) {
    case CommandLogFilter::User: return "No Git command has run for you yet";
    case CommandLogFilter::Background: return "No Git command has run in the background yet";
    case CommandLogFilter::All: break;
  }
  return "No Git command has run yet";
}

}  // namespace zorv_app::command_log
