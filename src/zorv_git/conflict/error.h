#pragma once

#include <string>
#include <variant>

#include "zorv_base/error.h"

namespace zorv_git::conflict {

// The failure of a conflict view load or a conflict resolution.
class ConflictError {
 public:
  struct ChangedSinceShown {
    std::string path;
  };
  struct WholeSidesOnly {
    std::string path;
  };
  struct Unresolved {
    std::string path;
  };
  struct NotInWorkTree {
    std::string path;
  };
  struct Read {
    std::string path;
    zorv_base::BoxedError source;
  };
  struct NoMergeTool {};
  struct NeedsTerminal {
    std::string tool;
  };
  // The work-tree file was edited by hand after the conflict was loaded.
  struct EditedSinceShown {
    std::string path;
  };

  using Variant = std::variant<ChangedSinceShown, WholeSidesOnly, Unresolved, NotInWorkTree, Read, NoMergeTool,
                               NeedsTerminal, EditedSinceShown>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> ConflictError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: each variant converts

  const Variant& value() const { return value_; }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value_);
  }

  std::string message() const;
  std::string debug() const;
  const zorv_base::ErrorSource* source() const;

 private:
  Variant value_;
};

}  // namespace zorv_git::conflict
