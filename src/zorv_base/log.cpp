/*
 * Filters log events by one process-wide level and writes each as a line to the sink, or to
 * standard error when none is set. event() checks the level, has format_line() join time, level,
 * the calling thread's span names, target, message and fields, and hands the result to
 * write_line(). A mutex guards the sink and keeps lines of several threads apart, while the level
 * is atomic so that enabled() takes no lock.
 */
#include "zorv_base/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "zorv_base/panic.h"
#include "zorv_base/text.h"

namespace zorv_base::log {

namespace {

// Warnings and errors are written even before install() is called.
std::atomic<uint8_t> g_level{static_cast<uint8_t>(Level::Warn)};
std::atomic<bool> g_installed{false};
std::mutex g_sink_mutex;
Sink g_sink;  // empty: standard error

// The open spans of this thread, outermost first, each followed by a colon, as in "outer:inner:".
// Work handed to another thread does not carry them along.
thread_local std::string t_spans;

// Only `a` is folded, so `b` must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

// The sink runs under the lock, which is not recursive, so a sink must not log or call
// set_for_test itself.
void write_line(const std::string& line) {
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  // The line feed is added first so that the whole line goes out in a single write.
  std::string with_newline = line + "\n";
  std::fwrite(with_newline.data(), 1, with_newline.size(), stderr);
}

}  // namespace

Level parse_level(std::optional<std::string_view> value) {
  if (!value) return Level::Warn;
  std::string_view v = *value;
  static constexpr std::string_view kNames[] = {"error", "warn", "info", "debug", "trace"};
  for (size_t i = 0; i < 5; ++i) {
    // Relies on kNames following the order of Level, whose values start at 1.
    if (equals_ignoring_case(v, kNames[i])) return static_cast<Level>(i + 1);
  }
  std::string_view digits = v;
  // Only one sign is taken off: "++3" leaves "+3", which the digit check turns into warn.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Level::Warn;
  for (char c : digits) {
    if (c < '0' || c > '9') return Level::Warn;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Leading zeros are gone by now, so "0003" arrives as "3", while "10" still has two digits and
  // "0" is out of range; both give warn.
  if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '5') return static_cast<Level>(digits[0] - '0');
  return Level::Warn;
}

std::string_view level_label(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return " WARN";
}

std::string debug_form(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up are not taken for negative control characters and UTF-8
  // text passes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and is preferred to building a string_view.
std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }
std::string debug_form(const std::string& text) { return debug_form(std::string_view(text)); }
std::string debug_form(bool value) { return value ? "true" : "false"; }

std::string debug_form(std::chrono::nanoseconds duration) {
  // Short form with a unit and only the digits needed: 1.5s, 1.234567ms, 12µs, 0ns.
  uint64_t ns = duration.count() < 0 ? 0 : static_cast<uint64_t>(duration.count());
  auto with_unit = [](uint64_t whole, uint64_t fraction, int digits, const char* unit) {
    std::string s = std::to_string(whole);
    if (fraction != 0) {
      // Padded to the unit's full width before trailing zeros are cut, so zeros after the point
      // survive: 1050000 ns has the fraction 50000, becomes "050000", then "05", and prints as
      // 1.05ms.
      std::string f = fmt::format("{:0{}}", fraction, digits);
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += "." + f;
    }
    return s + unit;
  };
  if (ns >= 1'000'000'000) return with_unit(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_unit(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_unit(ns / 1'000, ns % 1'000, 3, "\xC2\xB5s");
  return std::to_string(ns) + "ns";
}

void install(Level max_level) {
  // The exchange lets exactly one caller through, even when two threads install at once.
  if (g_installed.exchange(true)) {
    panic("Unable to install global subscriber");
  }
  g_level.store(static_cast<uint8_t>(max_level));
}

// A smaller number is more severe, so a maximum of Info (3) lets Error, Warn and Info pass.
bool enabled(Level level) { return static_cast<uint8_t>(level) <= g_level.load(std::memory_order_relaxed); }

void set_for_test(Level max_level, Sink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
  g_level.store(static_cast<uint8_t>(max_level));
}

std::string format_line(std::optional<std::chrono::system_clock::time_point> now, Level level, std::string_view spans,
                        std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  std::string line;
  if (now) {
    auto since = now->time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count();
    // The cast to seconds rounds towards zero, so times before 1970 leave a negative rest: -0.25 s
    // gives 0 s and -250000 µs, corrected here to -1 s and 750000 µs.
    if (micros < 0) {
      micros += 1'000'000;
      secs -= std::chrono::seconds(1);
    }
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    // UTC, to match the Z at the end; it yields null when the year does not fit.
    if (::gmtime_r(&t, &tm) != nullptr) {
      line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    } else {
      line = "<unknown time>";
    }
  } else {
    line = "<unknown time>";
  }
  line += ' ';
  line += level_label(level);
  line += ' ';
  if (!spans.empty()) {
    line += spans;
    line += ' ';
  }
  line += target;
  line += ": ";
  line += message;
  for (const Field& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    line += f.value;
  }
  return line;
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  // Checked here too, for callers that do not come through the macros.
  if (!enabled(level)) return;
  write_line(format_line(std::chrono::system_clock::now(), level, t_spans, target, message, fields));
}

Span::Span(std::string name) : previous_length_(t_spans.size()) {
  t_spans += name;
  t_spans += ':';
}

// Cuts the text back to its length before this span, so spans must end on the thread that opened
// them and in reverse order, as scoped locals do.
Span::~Span() { t_spans.resize(previous_length_); }

}  // namespace zorv_base::log
