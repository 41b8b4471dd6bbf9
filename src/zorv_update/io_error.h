#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace zorv_update {

// An operating-system error of a file or process step. Its text is the system's.
struct IoError {
  std::error_code code;

  static IoError from_errno(int value = errno) { return IoError{std::error_code(value, std::system_category())}; }

  std::string message() const { return code.message(); }
  std::string debug() const;
};

}  // namespace zorv_update
