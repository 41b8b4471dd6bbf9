#pragma once

#include <optional>
#include <string>

namespace zorv_store::store {

// The programs to open files and repositories in; unset leaves the choice to the app. The
// settings hold one, and every profile its own overrides.
struct OpenIn {
  std::optional<std::string> editor;
  std::optional<std::string> terminal;
  std::optional<std::string> merge_tool;

  bool operator==(const OpenIn&) const = default;
};

}  // namespace zorv_store::store
