/*
 * Gives the shared operation error its texts, its undo record and its underlying cause. Cases that
 * wrap another module's error pass the question on to it, while those about a git process build
 * their text from the command and its output. The references and pointers handed out point into
 * the error or to a static, so apart from the static they must not outlive it.
 */
#include "zorv_git/operation/error.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/overloaded.h"

namespace zorv_git::operation {

using zorv_base::Overloaded;
using zorv_base::log::debug_form;

// Returns a reference, so the cases without a record need an empty pointer that lives on after the
// call; the static provides it. A null result can also come from a Git, NotStarted or Cancelled
// error that holds no record.
const UndoRecordPtr& OperationError::undo() const {
  static const UndoRecordPtr kNone;
  if (const auto* e = as<Git>()) return e->undo;
  if (const auto* e = as<NotStarted>()) return e->undo;
  if (const auto* e = as<Cancelled>()) return e->undo;
  return kNone;
}

std::string OperationError::message() const {
  return std::visit(Overloaded{
                        [](const Git& e) {
                          // The exit code is optional and leaves no gap when absent: with 128 the
                          // text reads "failed with exit code 128: ...", without one "failed:
                          // ...".
                          std::string code =
                              e.exit_code ? fmt::format(" with exit code {}", *e.exit_code) : std::string();
                          return fmt::format("`{}` failed{}: {}", e.command, code, e.stderr_text);
                        },
                        [](const NotStarted& e) { return fmt::format("could not run `{}`", e.command); },
                        [](const Cancelled&) { return std::string("the operation was cancelled"); },
                        [](const Selection& e) { return e.error.message(); },
                        [](const Undo& e) { return fmt::format("cannot undo: {}", e.refusal.message()); },
                        [](const Clone& e) { return e.error.message(); },
                        [](const Conflict& e) { return e.error.message(); },
                        [](const NoResult&) { return std::string("the operation ended without a result"); },
                        [](const NoWorker&) { return std::string("could not start a thread to run the operation"); },
                        [](const Repository& e) { return e.error.message(); },
                    },
                    value_);
}

std::string OperationError::debug() const {
  return std::visit(Overloaded{
                        [](const Git& e) {
                          // Absence is spelled out here, as None against Some(128), where
                          // message() just leaves it out.
                          std::string code = e.exit_code ? fmt::format("Some({})", *e.exit_code) : std::string("None");
                          return fmt::format("Git {{ command: {}, exit_code: {}, stderr: {} }}", debug_form(e.command),
                                             code, debug_form(e.stderr_text));
                        },
                        [](const NotStarted& e) {
                          // The boxed cause may be null and is then printed as None.
                          return fmt::format("NotStarted {{ command: {}, source: {} }}", debug_form(e.command),
                                             e.source ? e.source->debug() : "None");
                        },
                        [](const Cancelled&) { return std::string("Cancelled"); },
                        [](const Selection& e) { return fmt::format("Selection({})", e.error.debug()); },
                        [](const Undo& e) { return fmt::format("Undo({})", e.refusal.debug()); },
                        [](const Clone& e) { return fmt::format("Clone({})", e.error.debug()); },
                        [](const Conflict& e) { return fmt::format("Conflict({})", e.error.debug()); },
                        [](const NoResult&) { return std::string("NoResult"); },
                        [](const NoWorker&) { return std::string("NoWorker"); },
                        [](const Repository& e) { return fmt::format("Repository({})", e.error.debug()); },
                    },
                    value_);
}

// The pointer stays owned by this error. For NotStarted it is the boxed cause itself, while the
// wrapped errors are skipped over and asked for their own source. The other cases give null, which
// ends the chain.
const zorv_base::ErrorSource* OperationError::source() const {
  if (const auto* e = as<NotStarted>()) return e->source.get();
  if (const auto* e = as<Selection>()) return e->error.source();
  if (const auto* e = as<Conflict>()) return e->error.source();
  if (const auto* e = as<Repository>()) return e->error.source();
  return nullptr;
}

}  // namespace zorv_git::operation
