#pragma once

// One open-in request's plan: which program starts with which arguments in which folder, or
// a path to reveal, or why nothing can start; and starting the program detached.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zorv_app/open_in/known_apps.h"

namespace zorv_app::open_in {

struct OpenInError {
  enum class Kind : uint8_t {
    NotInWorkTree,
    NoEditor,
    NoTerminal,
    NotInstalled,
    CommandNotFound,
    UnclosedQuote,
    NotStarted,
  };
  Kind kind = Kind::NoEditor;
  std::string value;   // the path, label, word or command the message names
  std::string reason;  // NotStarted: the system's error text

  std::string message() const;
  bool operator==(const OpenInError&) const = default;
};

struct Launch {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path folder;
  std::string label;
  bool operator==(const Launch&) const = default;
};

struct Reveal {
  std::filesystem::path path;
  bool operator==(const Reveal&) const = default;
};

using OpenInPlan = std::variant<Reveal, Launch>;

// Every "{path}" replaced by the path text; nothing quoted or split.
std::string fill_path(std::string_view template_arg, std::string_view path_text);

// Shell-like words: white space separates, quotes group (a pair alone is one empty word), a
// backslash outside single quotes takes the next character. Nothing when a quote is left
// open or the text ends in an escaping backslash.
std::optional<std::vector<std::string>> split_command(std::string_view text);

// A known app's start on this host, or nothing when it is not installed.
std::optional<Launch> launch_of(const KnownApp& app, std::string_view path_text, const std::filesystem::path& folder,
                                const OpenInEnv& env);

// The Exec line of a desktop entry made into argv with `file` for %f/%F/%u/%U; nothing for an
// entry that is not an application, runs in a terminal, or whose Exec cannot be read.
std::optional<std::vector<std::string>> desktop_entry_argv(std::string_view entry_text, std::string_view file);

std::expected<OpenInPlan, OpenInError> plan(OpenInKind kind, const std::optional<std::string>& command,
                                            const std::filesystem::path& path, const std::filesystem::path& folder,
                                            const OpenInEnv& env);

// Starts a launch with every standard stream on the null device, in its folder, and waits for
// it on a detached "zorv-open-in" thread. A reveal starts nothing.
std::expected<void, std::string> spawn_detached(const OpenInPlan& plan);

}  // namespace zorv_app::open_in
