#pragma once

// The clone sheet's decisions, apart from drawing: the folder that follows the URL, the
// validation of the pair, the status line while a clone runs and the error line of a failed
// git command.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_git/operation/runner/request.h"

namespace zorv_app::clone {

inline constexpr std::string_view kNotAUrl = "That is not a URL Git can clone from";
inline constexpr std::string_view kNotFullPath = "The folder must be a full path";
inline constexpr std::string_view kChecking = "Checking the folder…";
inline constexpr std::string_view kCloning = "Cloning…";
inline constexpr std::string_view kCancelling = "Cancelling…";
inline constexpr std::string_view kWaitingForGit = "Waiting for another Git process…";
inline constexpr std::string_view kNotStarted = "The clone could not be started";

// Surrounding white space removed.
std::string trimmed(std::string_view text);

// A folder as the folder field shows a parent: with a final "/".
std::string parent_text(const std::filesystem::path& parent);

// What the folder field shows for `url` under `parent`: the parent joined with the folder
// name of a URL that looks clonable, else the parent with its final "/".
std::string followed_folder(std::string_view url, const std::filesystem::path& parent);

struct FormCheck {
  std::optional<std::string> error;
  bool valid = false;
  bool operator==(const FormCheck&) const = default;
};
FormCheck validate(std::string_view url, std::string_view folder);

// The status line for one progress value of the running clone.
std::string progress_text(const zorv_git::operation::OperationProgress& progress);
// done × 100 / total without overflow, at most 100; 100 for a total of 0.
uint64_t percent(uint64_t done, uint64_t total);

// The error line of a failed git clone: the last eight visible lines of git's standard error,
// joined by "\n", tabs widened to four spaces, with the user information of `url` (as typed)
// and every credential hidden.
std::string git_failure_text(std::string_view stderr_text, std::string_view url);

}  // namespace zorv_app::clone
