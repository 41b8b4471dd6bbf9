/*
 * Turns the store's errors into readable text, debug text and entries of the error list. `message`
 * visits the variant and picks a sentence by the case it holds; `debug` adds the case's name or
 * fields around such text. `StoreError::message` leaves out the system's reason for an I/O
 * failure; that comes in through `system_error_text`, which `StoreError::debug` and
 * `StoreProblem::from_error` use.
 */
#include "zorv_store/store/error.h"

#include <fmt/format.h>

#include "zorv_base/file.h"
#include "zorv_store/store/paths.h"

namespace zorv_store::store {

namespace {

class IoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zorv-store-io"; }
  std::string message(int value) const override {
    switch (static_cast<IoErrc>(value)) {
      case IoErrc::PathHasNul:
        return "the path contains a NUL byte";
      case IoErrc::WriteZero:
        return "failed to write whole buffer";
      case IoErrc::NotUtf8:
        return "stream did not contain valid UTF-8";
    }
    // Reached for a number that is no `IoErrc`, which a `std::error_code` can carry.
    return "unknown file error";
  }
};

}  // namespace

// Error categories are compared by address, so all codes must share this one object; as a local
// static it is built on first use, even when another static's initialiser asks for it.
const std::error_category& io_category() {
  static const IoCategory category;
  return category;
}

// Found by argument-dependent lookup when an `IoErrc` converts to `std::error_code`, so its name
// and namespace must stay.
std::error_code make_error_code(IoErrc e) { return {static_cast<int>(e), io_category()}; }

std::string system_error_text(std::error_code error) {
  // The numbers of these two categories are not the system's, so calling them `os error` would
  // mislead. A missing file on Linux, by contrast, gives `No such file or directory (os error 2)`.
  if (error.category() == io_category() || error.category() == zorv_base::file_category()) return error.message();
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string FieldError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Syntax>) {
          return e.message;
        } else if constexpr (std::is_same_v<T, Missing>) {
          return fmt::format("`{}` is missing", e.key);
        } else if constexpr (std::is_same_v<T, WrongKind>) {
          return fmt::format("`{}` must be {}", e.key, e.expected);
        } else if constexpr (std::is_same_v<T, NotAllowed>) {
          return fmt::format("`{}` is \"{}\", but it must be {}", e.key, e.found, e.expected);
        } else {
          // The last branch stands for `Repeated`; a new case with `key` and `found` would end up
          // here without a compile error.
          return fmt::format("`{}` lists \"{}\" a second time", e.key, e.found);
        }
      },
      value_);
}

std::string FieldError::debug() const {
  // Indexed by the variant's position, so the names must keep the order of
  // `FieldErrorCases::Variant`: `NotAllowed` is 3.
  static constexpr const char* kNames[] = {"Syntax", "Missing", "WrongKind", "NotAllowed", "Repeated"};
  return fmt::format("FieldError::{}({:?})", kNames[value_.index()], message());
}

std::string StoreError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, HomeMissing>) {
          return "could not find the home directory";
        } else if constexpr (std::is_same_v<T, Io>) {
          return fmt::format("could not {} {}", e.operation, display_path(e.path));
        } else if constexpr (std::is_same_v<T, InvalidProfile>) {
          return fmt::format("{} is not a valid profile: {}", display_path(e.path), e.error.message());
        } else if constexpr (std::is_same_v<T, InvalidKeymap>) {
          return fmt::format("{} is not a valid keymap: {}", display_path(e.path), e.message);
        } else if constexpr (std::is_same_v<T, NoProfile>) {
          return fmt::format("there is no profile \"{}\"", e.id);
        } else if constexpr (std::is_same_v<T, NotListed>) {
          return fmt::format("the profile \"{}\" does not list {}", e.id, display_path(e.path));
        } else if constexpr (std::is_same_v<T, NotUtf8>) {
          return fmt::format("{} is not valid UTF-8 and cannot be saved in a profile", display_path(e.path));
        } else if constexpr (std::is_same_v<T, GitConfig>) {
          return e.error.message();
        } else {
          // Meant for `Disconnected`, but it reads no field, so a case added later would silently
          // get this text too.
          return "the store has shut down";
        }
      },
      value_);
}

std::string StoreError::debug() const {
  if (const auto* io = as<Io>()) {
    return fmt::format("Io {{ path: {:?}, operation: {:?}, error: {:?} }}", display_path(io->path), io->operation,
                       system_error_text(io->error));
  }
  if (const auto* git = as<GitConfig>()) return fmt::format("GitConfig({})", git->error.debug());
  if (const auto* p = as<InvalidProfile>()) {
    return fmt::format("InvalidProfile {{ path: {:?}, error: {} }}", display_path(p->path), p->error.debug());
  }
  return fmt::format("StoreError({:?})", message());
}

StoreProblem StoreProblem::from_error(const StoreError& error, ProblemSource source) {
  StoreProblem problem;
  problem.source = source;
  // These two kinds keep the path in its own field and out of the message, so showing both does
  // not name the file twice. Other errors leave `path` empty because their whole text goes in,
  // such as that of an invalid keymap, which already holds its path.
  if (const auto* io = error.as<StoreError::Io>()) {
    problem.path = io->path;
    problem.message = system_error_text(io->error);
  } else if (const auto* invalid = error.as<StoreError::InvalidProfile>()) {
    problem.path = invalid->path;
    problem.message = invalid->error.message();
  } else {
    problem.message = error.message();
  }
  return problem;
}

bool StoreProblem::operator==(const StoreProblem& other) const {
  // All four fields take part, so the same failure under another profile is a different problem.
  return source == other.source && same_components(path, other.path) && profile == other.profile &&
         message == other.message;
}

}  // namespace zorv_store::store
