#include "zorv_app/notice/details_text.h"

#include "zorv_app/notice/shown_git_text.h"
#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_app::notice {

std::string details_text(const zorv_git::operation::OperationError& error) { return details_text(error, nullptr); }

std::string details_text(const zorv_git::operation::OperationError& error,
                         const zorv_git::refs_view::RefsSnapshot* refs) {
  if (const auto* git = error.as<zorv_git::operation::OperationError::Git>()) {
    std::string text = zorv_base::lossy_utf8(git->stderr_text);
    std::string_view kept = zorv_base::trim_end(text);
    if (!kept.empty()) {
      std::string out;
      for (char c : kept) {
        if (c == '\t')
          out += "    ";
        else
          out += c;
      }
      return shown_git_text(out, refs);
    }
  }
  return shown_git_text(error.message(), refs);
}

}  // namespace zorv_app::notice
