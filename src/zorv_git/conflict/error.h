#pragma once

#include <string>
#include <variant>

#include "zorv_base/error.h"
#include "zorv_base/variant_error.h"

namespace zorv_git::conflict {

// The failure of a conflict view load or a conflict resolution.
struct ConflictErrorCases {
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
};

class ConflictError : public zorv_base::VariantError<ConflictErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

}  // namespace zorv_git::conflict
