/*
 * Turns a refused clone URL or destination into text: message() gives a sentence for the user,
 * debug() a form that names the case and its fields. Both visit the stored variant and change
 * nothing.
 */
#include "zorv_git/operation/clone_error.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/overloaded.h"
#include "zorv_git/error.h"

namespace zorv_git::operation {

using zorv_base::Overloaded;
using zorv_base::log::debug_form;

std::string CloneError::message() const {
  // There is no catch-all handler, so a case added to the variant does not compile until it has a
  // text here and in debug().
  return std::visit(
      Overloaded{
          [](const NotAUrl& e) { return fmt::format("\u201c{}\u201d is not a URL Git can clone from", e.url); },
          [](const NotFullPath& e) { return fmt::format("{} is not a full path", path_text(e.path)); },
          [](const IsAFile& e) { return fmt::format("{} is a file", path_text(e.path)); },
          [](const NotEmpty& e) { return fmt::format("{} already exists and is not empty", path_text(e.path)); },
          [](const CannotRead& e) { return fmt::format("{} cannot be read: {}", path_text(e.path), e.message); },
      },
      value_);
}

std::string CloneError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotAUrl& e) { return fmt::format("NotAUrl({})", debug_form(e.url)); },
          [](const NotFullPath& e) { return fmt::format("NotFullPath({})", debug_form(path_text(e.path))); },
          [](const IsAFile& e) { return fmt::format("IsAFile({})", debug_form(path_text(e.path))); },
          [](const NotEmpty& e) { return fmt::format("NotEmpty({})", debug_form(path_text(e.path))); },
          [](const CannotRead& e) {
            // Doubled braces are fmt's escape for literal ones, so the result has the shape
            // CannotRead { path: ..., message: ... }.
            return fmt::format("CannotRead {{ path: {}, message: {} }}", debug_form(path_text(e.path)),
                               debug_form(e.message));
          },
      },
      value_);
}

}  // namespace zorv_git::operation
