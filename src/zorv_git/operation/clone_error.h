#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace zorv_git::operation {

// Why a clone's URL or destination folder was refused.
class CloneError {
 public:
  struct NotAUrl {
    std::string url;
  };
  struct NotFullPath {
    std::filesystem::path path;
  };
  struct IsAFile {
    std::filesystem::path path;
  };
  struct NotEmpty {
    std::filesystem::path path;
  };
  struct CannotRead {
    std::filesystem::path path;
    std::string message;  // the system's error text
  };

  using Variant = std::variant<NotAUrl, NotFullPath, IsAFile, NotEmpty, CannotRead>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> CloneError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: each variant converts

  const Variant& value() const { return value_; }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value_);
  }

  std::string message() const;
  std::string debug() const;

 private:
  Variant value_;
};

}  // namespace zorv_git::operation
