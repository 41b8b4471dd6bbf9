/*
 * Prefers what git printed over the error's own message, which also serves when git's text is
 * blank after trimming.
 */
#include "zorv_app/actions/details_text.h"

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_app::actions {

std::string details_text(const zorv_git::operation::OperationError& error) {
  if (const auto* git = error.as<zorv_git::operation::OperationError::Git>()) {
    std::string text = zorv_base::lossy_utf8(git->stderr_text);
    // A view into `text`, which must stay alive and unchanged while the loop reads it.
    std::string_view kept = zorv_base::trim_end(text);
    if (!kept.empty()) {
      std::string out;
      for (char c : kept) {
        if (c == '\t')
          out += "    ";
        else
          out += c;
      }
      return out;
    }
  }
  return error.message();
}

}  // namespace zorv_app::actions
