#pragma once

// Structured logging: events with a level, a target (the module path, such as
// "zorv_git::cli"), a short lower-case message and named fields, filtered by one global level
// and written as one line each to standard error.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zorv_base::log {

enum class Level : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Reads the value of ZORV_LOG (as bytes; absent when unset): 1 to 5 (optional '+', leading
// zeros) or error, warn, info, debug, trace in any letter case. Anything else is warn.
Level parse_level(std::optional<std::string_view> value);

// The level right-aligned in five characters: "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view level_label(Level level);

// A named field: its value already rendered, as display text or as debug form.
struct Field {
  std::string_view name;
  std::string value;
};

// The debug form of a value: strings quoted with escapes, durations with their unit.
std::string debug_form(std::string_view text);
std::string debug_form(const char* text);
std::string debug_form(const std::string& text);
std::string debug_form(bool value);
std::string debug_form(std::chrono::nanoseconds duration);
template <class Rep, class Period>
std::string debug_form(std::chrono::duration<Rep, Period> d) {
  return debug_form(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}
template <class T>
  requires std::is_arithmetic_v<T>
std::string debug_form(T value) {
  return fmt::format("{}", value);
}
template <class T>
  requires requires(const T& t) { t.debug(); }
std::string debug_form(const T& value) {
  return value.debug();
}

// A field printed in its debug form.
template <class T>
Field field(std::string_view name, const T& value) {
  return Field{name, debug_form(value)};
}

// A field printed as display text.
template <class T>
Field display(std::string_view name, const T& value) {
  if constexpr (requires { value.message(); }) {
    return Field{name, value.message()};
  } else {
    return Field{name, fmt::format("{}", value)};
  }
}

using Sink = std::function<void(std::string_view line)>;

// Installs the process-wide subscriber: maximum level and standard error as the writer.
// A second installation is a fatal error ("Unable to install global subscriber").
void install(Level max_level);

// Whether an event at `level` would be written.
bool enabled(Level level);

// For tests: replaces the level and the writer (an empty sink restores standard error).
void set_for_test(Level max_level, Sink sink);

// Writes one event if its level is enabled.
void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

// The line an event is written as, without its line feed.
std::string format_line(std::optional<std::chrono::system_clock::time_point> now, Level level,
                        std::string_view spans, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields);

// A named span: events logged while it lives carry its name in front of the target.
class Span {
 public:
  explicit Span(std::string name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  size_t previous_length_;
};

}  // namespace zorv_base::log

// The field list is evaluated only when the level is enabled.
#define ZORV_LOG_EVENT(level, target, message, ...)                           \
  do {                                                                        \
    if (::zorv_base::log::enabled(level)) {                                   \
      ::zorv_base::log::event(level, target, message, {__VA_ARGS__});         \
    }                                                                         \
  } while (0)
#define ZORV_ERROR(target, message, ...) ZORV_LOG_EVENT(::zorv_base::log::Level::Error, target, message, __VA_ARGS__)
#define ZORV_WARN(target, message, ...) ZORV_LOG_EVENT(::zorv_base::log::Level::Warn, target, message, __VA_ARGS__)
#define ZORV_INFO(target, message, ...) ZORV_LOG_EVENT(::zorv_base::log::Level::Info, target, message, __VA_ARGS__)
#define ZORV_DEBUG(target, message, ...) ZORV_LOG_EVENT(::zorv_base::log::Level::Debug, target, message, __VA_ARGS__)
#define ZORV_TRACE(target, message, ...) ZORV_LOG_EVENT(::zorv_base::log::Level::Trace, target, message, __VA_ARGS__)
