/*
 * Describes why a clone cannot start, as one struct for each reason held in a variant. CloneError
 * wraps that variant and adds the texts, so each case carries just the data its message needs.
 */
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "zorv_base/variant_error.h"

namespace zorv_git::operation {

// Why a clone's URL or destination folder was refused.
struct CloneErrorCases {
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
  // Unlike the other path cases, this one also keeps the reason, which message() appends after a
  // colon.
  struct CannotRead {
    std::filesystem::path path;
    std::string message;  // the system's error text
  };

  using Variant = std::variant<NotAUrl, NotFullPath, IsAFile, NotEmpty, CannotRead>;
};

class CloneError : public zorv_base::VariantError<CloneErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

}  // namespace zorv_git::operation
