#pragma once

// OperationError: the one failure type that every operation's outcome carries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "zorv_base/error.h"
#include "zorv_base/variant_error.h"
#include "zorv_git/conflict/error.h"
#include "zorv_git/error.h"
#include "zorv_git/operation/clone_error.h"
#include "zorv_git/operation/selection_error.h"
#include "zorv_git/operation/undo.h"

namespace zorv_git::operation {

using UndoRecordPtr = std::shared_ptr<const UndoRecord>;

struct OperationErrorCases {
  struct Git {
    std::string command;  // "git " and the arguments, credentials redacted
    std::string stderr_text;
    UndoRecordPtr undo;
    std::optional<int32_t> exit_code;
  };
  struct NotStarted {
    std::string command;
    UndoRecordPtr undo;
    zorv_base::BoxedError source;
  };
  struct Cancelled {
    UndoRecordPtr undo;
  };
  struct Selection {
    SelectionError error;
  };
  struct Undo {
    UndoRefusal refusal;
  };
  struct Clone {
    CloneError error;
  };
  struct Conflict {
    conflict::ConflictError error;
  };
  struct NoResult {};
  // Neither a worker thread nor a pool task could be started to run the queue.
  struct NoWorker {};
  // A hook could not prepare what its git steps read (a message file).
  struct Repository {
    GitError error;
  };

  enum class Kind : uint8_t {
    Git = 0,
    NotStarted,
    Cancelled,
    Selection,
    Undo,
    Clone,
    Conflict,
    NoResult,
    NoWorker,
    Repository
  };

  using Variant =
      std::variant<Git, NotStarted, Cancelled, Selection, Undo, Clone, Conflict, NoResult, NoWorker, Repository>;
};

class OperationError : public zorv_base::VariantError<OperationErrorCases> {
 public:
  using VariantError::VariantError;

  // The undo record a failed step carries (Git, NotStarted, Cancelled), if any.
  const UndoRecordPtr& undo() const;

  std::string message() const;
  std::string debug() const;
  const zorv_base::ErrorSource* source() const;
};

using OperationErrorPtr = std::shared_ptr<const OperationError>;

}  // namespace zorv_git::operation
