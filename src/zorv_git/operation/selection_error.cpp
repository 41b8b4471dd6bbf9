/*
 * Turns a SelectionError into text in two forms by visiting the variant held in value_. message()
 * gives a sentence for the user and leaves out the underlying error, while debug() gives the case
 * name with its fields and the source error. Neither visitor has a catch-all, so a case added to
 * the variant does not compile until both handle it.
 */
#include "zorv_git/operation/selection_error.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/overloaded.h"

namespace zorv_git::operation {

namespace {

using zorv_base::Overloaded;
using zorv_base::log::debug_form;

// A case may carry no source error; an empty box prints as "None" instead of being dereferenced.
std::string cause(const zorv_base::BoxedError& e) { return e ? e->debug() : "None"; }

}  // namespace

std::string SelectionError::message() const {
  return std::visit(
      Overloaded{
          [](const ChangedSinceShown& e) {
            return fmt::format("{} changed after it was shown, so the selected lines were left alone", e.path);
          },
          [](const WholeFileOnly& e) {
            return fmt::format("only the whole of {} can be staged, unstaged or discarded", e.path);
          },
          [](const NothingSelected&) { return std::string("nothing is selected"); },
          [](const WrongSide& e) {
            // The flag is the side of the change that was shown, and the side needed is its
            // opposite: staged = false says that a staged change is needed.
            return e.staged ? fmt::format("{}: this is a staged change, and an unstaged one is needed", e.path)
                            : fmt::format("{}: this is an unstaged change, and a staged one is needed", e.path);
          },
          [](const OutsideWorkTree& e) { return fmt::format("{} is not a path inside the work tree", e.path); },
          [](const Unreadable& e) {
            return fmt::format("could not read {} to compare it with what was shown", e.path);
          },
          [](const TrashFailed& e) { return fmt::format("could not move {} to the Trash", e.path); },
      },
      value_);
}

std::string SelectionError::debug() const {
  return std::visit(
      Overloaded{
          [](const ChangedSinceShown& e) { return fmt::format("ChangedSinceShown({})", debug_form(e.path)); },
          [](const WholeFileOnly& e) { return fmt::format("WholeFileOnly({})", debug_form(e.path)); },
          [](const NothingSelected&) { return std::string("NothingSelected"); },
          [](const WrongSide& e) {
            // Doubled braces are fmt's escape for literal ones, so this ends in "staged: false }".
            return fmt::format("WrongSide {{ path: {}, staged: {} }}", debug_form(e.path), e.staged);
          },
          [](const OutsideWorkTree& e) { return fmt::format("OutsideWorkTree({})", debug_form(e.path)); },
          [](const Unreadable& e) {
            return fmt::format("Unreadable {{ path: {}, source: {} }}", debug_form(e.path), cause(e.source));
          },
          [](const TrashFailed& e) {
            return fmt::format("TrashFailed {{ path: {}, source: {} }}", debug_form(e.path), cause(e.source));
          },
      },
      value_);
}

}  // namespace zorv_git::operation
