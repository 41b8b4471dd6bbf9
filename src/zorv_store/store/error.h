#pragma once

// The store's errors: StoreError (every fallible store operation), FieldError (one bad value
// of a profile file) and StoreProblem (an entry of a snapshot's error list, for failures that
// belong to no request).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "zorv_base/variant_error.h"
#include "zorv_store/gitconfig/launcher.h"

namespace zorv_store::store {

// The file failures that are not the system's own.
enum class IoErrc { PathHasNul = 1, WriteZero, NotUtf8 };
const std::error_category& io_category();
std::error_code make_error_code(IoErrc e);

// A system error as the error list shows it: the system's description and
// " (os error {})" with the number; the store's own file errors by their text alone.
std::string system_error_text(std::error_code error);

struct FieldErrorCases {
  struct Syntax {
    std::string message;
    bool operator==(const Syntax&) const = default;
  };
  struct Missing {
    std::string key;
    bool operator==(const Missing&) const = default;
  };
  struct WrongKind {
    std::string key;
    std::string expected;
    bool operator==(const WrongKind&) const = default;
  };
  struct NotAllowed {
    std::string key;
    std::string found;
    std::string expected;
    bool operator==(const NotAllowed&) const = default;
  };
  struct Repeated {
    std::string key;
    std::string found;
    bool operator==(const Repeated&) const = default;
  };

  enum class Kind : uint8_t { Syntax = 0, Missing, WrongKind, NotAllowed, Repeated };
  using Variant = std::variant<Syntax, Missing, WrongKind, NotAllowed, Repeated>;
};

class FieldError : public zorv_base::VariantError<FieldErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

struct StoreErrorCases {
  struct HomeMissing {};
  struct Io {
    std::filesystem::path path;
    std::string operation;  // "create", "open", "lock", "read", "write", "delete", ...
    std::error_code error;
  };
  struct InvalidProfile {
    std::filesystem::path path;
    FieldError error;
  };
  struct InvalidKeymap {
    std::filesystem::path path;
    std::string message;
  };
  struct NoProfile {
    std::string id;
  };
  struct NotListed {
    std::string id;
    std::filesystem::path path;
  };
  struct NotUtf8 {
    std::filesystem::path path;
  };
  struct GitConfig {
    gitconfig::GitConfigError error;
  };
  struct Disconnected {};

  enum class Kind : uint8_t {
    HomeMissing = 0,
    Io,
    InvalidProfile,
    InvalidKeymap,
    NoProfile,
    NotListed,
    NotUtf8,
    GitConfig,
    Disconnected,
  };
  using Variant =
      std::variant<HomeMissing, Io, InvalidProfile, InvalidKeymap, NoProfile, NotListed, NotUtf8, GitConfig, Disconnected>;
};

class StoreError : public zorv_base::VariantError<StoreErrorCases> {
 public:
  using VariantError::VariantError;

  static StoreError io(std::filesystem::path path, std::string operation, std::error_code error) {
    return Io{std::move(path), std::move(operation), error};
  }
  static StoreError invalid_profile(const std::filesystem::path& path, FieldError error) {
    return InvalidProfile{path, std::move(error)};
  }


  std::string message() const;
  std::string debug() const;
};

enum class ProblemSource : uint8_t { ProfileFiles = 0, StateFile, RepoIdentity, FolderWatch, SettingsFile };

struct StoreProblem {
  std::filesystem::path path;  // empty when the problem names no file or repository
  std::string message;         // what went wrong, without the path
  std::optional<std::string> profile;
  ProblemSource source = ProblemSource::ProfileFiles;

  // The problem for an error: an I/O error keeps its path and the system's text, an invalid
  // profile its path and the field's text, every other error its whole text.
  static StoreProblem from_error(const StoreError& error, ProblemSource source);

  // Paths compare as paths.
  bool operator==(const StoreProblem& other) const;
};

}  // namespace zorv_store::store

template <>
struct std::is_error_code_enum<zorv_store::store::IoErrc> : std::true_type {};
