/*
 * Turns a conflict error into text in two forms: a sentence for the user and a structured form for
 * logs. Both visit the variant with one handler per case, so a case added to ConflictErrorCases
 * does not compile until each function handles it.
 */
#include "zorv_git/conflict/error.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/overloaded.h"

namespace zorv_git::conflict {

using zorv_base::Overloaded;
using zorv_base::log::debug_form;

// The Read sentence names only the path; its underlying cause shows up in debug alone.
std::string ConflictError::message() const {
  return std::visit(
      Overloaded{
          [](const ChangedSinceShown& e) {
            return fmt::format("the conflict in {} changed after it was shown, so it was left alone", e.path);
          },
          [](const WholeSidesOnly& e) {
            return fmt::format("{} can only be resolved by taking ours or theirs whole", e.path);
          },
          [](const Unresolved& e) { return fmt::format("{} still has conflicting lines without a choice", e.path); },
          [](const NotInWorkTree& e) { return fmt::format("{} is not a path inside the work tree", e.path); },
          [](const Read& e) { return fmt::format("could not read the conflict in {}", e.path); },
          [](const NoMergeTool&) {
            // Built as a std::string because std::visit needs one return type from all handlers,
            // and the others return what fmt::format gives.
            return std::string("no merge tool is configured: set one with `git config merge.tool <tool>`");
          },
          [](const NeedsTerminal& e) {
            return fmt::format("the merge tool {} needs a terminal, so Zorv cannot open it", e.tool);
          },
          [](const EditedSinceShown& e) {
            return fmt::format("{} was edited after its conflict was shown, so it was left alone", e.path);
          },
      },
      value_);
}

// Paths and tool names go through debug_form here, while message inserts them as they are.
std::string ConflictError::debug() const {
  return std::visit(
      Overloaded{
          [](const ChangedSinceShown& e) { return fmt::format("ChangedSinceShown({})", debug_form(e.path)); },
          [](const WholeSidesOnly& e) { return fmt::format("WholeSidesOnly({})", debug_form(e.path)); },
          [](const Unresolved& e) { return fmt::format("Unresolved({})", debug_form(e.path)); },
          [](const NotInWorkTree& e) { return fmt::format("NotInWorkTree({})", debug_form(e.path)); },
          [](const Read& e) {
            // Doubled braces are how fmt prints a literal brace. The source may be null and is
            // then written as None.
            return fmt::format("Read {{ path: {}, source: {} }}", debug_form(e.path),
                               e.source ? e.source->debug() : "None");
          },
          [](const NoMergeTool&) { return std::string("NoMergeTool"); },
          [](const NeedsTerminal& e) { return fmt::format("NeedsTerminal({})", debug_form(e.tool)); },
          [](const EditedSinceShown& e) { return fmt::format("EditedSinceShown({})", debug_form(e.path)); },
      },
      value_);
}

}  // namespace zorv_git::conflict
