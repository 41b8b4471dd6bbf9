#pragma once

// Going on with, skipping in or aborting an operation git stopped in, the message git
// prepared for it, and the commits a move of HEAD would leave behind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_git/error.h"
#include "zorv_git/oid.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation::integrate {

// The command word of an operation in progress ("merge", "rebase", "cherry-pick", ...).
std::string_view operation_word(InProgressOperation operation);

// "Continue {}"; nothing for a bisect, which has no continue.
std::optional<OperationRequest> continue_operation(InProgressOperation operation);
// "Skip in {}"; nothing for a merge or a bisect.
std::optional<OperationRequest> skip(InProgressOperation operation);
// "Abort {}"; a bisect is ended with "bisect reset".
OperationRequest abort(InProgressOperation operation);

// The continue request that commits `message` instead of the one git prepared: the message
// goes to ZORV_MESSAGE in the git folder (and, for a cherry-pick or revert, MERGE_MSG), which
// the request hands to git's editor.
std::expected<std::optional<OperationRequest>, GitError> continue_with_message(const std::filesystem::path& work_tree,
                                                                               InProgressOperation operation,
                                                                               std::string_view message);

// The message git prepared for the operation, without comment lines; nothing when there is
// none or it cannot be read.
std::optional<std::string> prepared_message(const std::filesystem::path& work_tree, InProgressOperation operation);

// Replaces the file with the message bytes.
std::expected<void, GitError> write_message_file(const std::filesystem::path& path, std::string_view message);

// The number of commits reachable from HEAD but not from `id` (0 without a commit on HEAD);
// nothing when the repository or the walk cannot be read.
std::optional<uint64_t> commits_left_behind(const std::filesystem::path& work_tree, const Oid& id);

}  // namespace zorv_git::operation::integrate
