#pragma once

// Remotes as the user types them, and the clone: checking its URL and destination, running it
// on a runner of its own, and removing what a failed clone left behind.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_git/operation/remotes/clone_error.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_git/workers.h"

namespace zorv_git::operation {

// Whether the text can name a remote to clone from: a URL of a known scheme, an absolute
// path, or the host:path form.
bool looks_like_remote_url(std::string_view text);
// The host:path form: a host without "/", a path that is not only slashes.
bool is_scp_like(std::string_view host, std::string_view path);

// The folder name a clone of the URL gets by default.
std::optional<std::string> clone_folder_name(std::string_view url);

struct CloneRequest {
  std::string url;  // trimmed
  std::filesystem::path destination;
};

std::expected<CloneRequest, CloneError> check_clone(std::string_view url, const std::filesystem::path& destination);

// Whether the destination exists (then it is an empty folder), or why it cannot take a clone.
std::expected<bool, CloneError> check_clone_destination(const std::filesystem::path& destination);

// Submits "Clone {}" on a runner made for the nearest existing folder above the destination.
OperationHandle clone(const CloneRequest& request, const RepoWorkers& pool, std::shared_ptr<CommandLog> log);

// Removes what a clone wrote: everything inside a folder that existed before, else the
// folder. Symbolic links are removed themselves, never followed. Errors are ignored.
void clean_failed_clone(const std::filesystem::path& destination, bool existed);

}  // namespace zorv_git::operation
