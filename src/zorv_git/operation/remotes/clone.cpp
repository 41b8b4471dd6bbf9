#include "zorv_git/operation/remotes/clone.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"
#include "zorv_git/error.h"
#include "zorv_git/unicode.h"

namespace zorv_git::operation {

namespace {

std::string_view trim_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool is_scp_like(std::string_view host, std::string_view path) {
  return !host.empty() && host.find('/') == std::string_view::npos && !trim_slashes(path).empty();
}

bool looks_like_remote_url(std::string_view text) {
  text = unicode::trim(text);
  if (text.empty() || text.starts_with('-') || unicode::contains_white_space(text)) return false;
  if (size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    static constexpr std::array<std::string_view, 9> kSchemes = {"ssh",   "git",  "ftp",     "ftps",   "http",
                                                                 "https", "file", "git+ssh", "ssh+git"};
    std::string scheme = ascii_lower(text.substr(0, scheme_end));
    bool known = false;
    for (auto s : kSchemes) known = known || scheme == s;
    return known && !trim_slashes(text.substr(scheme_end + 3)).empty();
  }
  if (text.starts_with('/')) return text != "/";
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return is_scp_like(text.substr(0, colon), text.substr(colon + 1));
}

std::optional<std::string> clone_folder_name(std::string_view url) {
  std::string_view text = unicode::trim(url);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.size() > 4 && text.ends_with("/.git")) {
    text.remove_suffix(5);
    if (text.size() > 3 && text.ends_with(".git")) text.remove_suffix(4);
  } else if (text.size() >= 4 && text.ends_with(".git")) {
    text.remove_suffix(4);
  }
  size_t cut = text.find_last_of("/:");
  std::string_view piece = unicode::trim(cut == std::string_view::npos ? text : text.substr(cut + 1));
  if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
  return std::string(piece);
}

std::expected<bool, CloneError> check_clone_destination(const std::filesystem::path& destination) {
  std::error_code ec;
  std::filesystem::directory_iterator listing(destination, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    std::error_code type_ec;
    if (std::filesystem::is_regular_file(destination, type_ec))
      return std::unexpected(CloneError::IsAFile{destination});
    return std::unexpected(CloneError::CannotRead{destination, ec.message()});
  }
  if (listing != std::filesystem::directory_iterator()) return std::unexpected(CloneError::NotEmpty{destination});
  return true;
}

std::expected<CloneRequest, CloneError> check_clone(std::string_view url, const std::filesystem::path& destination) {
  std::string trimmed(unicode::trim(url));
  // The URL is shown back to the user: a token typed into it must not be.
  if (!looks_like_remote_url(trimmed)) return std::unexpected(CloneError::NotAUrl{cli::redact_credentials(trimmed)});
  if (destination.empty() || !destination.native().starts_with('/')) {
    return std::unexpected(CloneError::NotFullPath{destination});
  }
  if (auto checked = check_clone_destination(destination); !checked) return std::unexpected(checked.error());
  return CloneRequest{std::move(trimmed), destination};
}

namespace {

// Removes `name` inside the folder `dir`: a folder with everything in it, anything else
// (a symbolic link too) by unlinking. False at the first entry that could not be removed.
bool remove_at(int dir, const char* name) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name, 0) == 0;
  // O_NOFOLLOW: a folder swapped for a link since the check is not descended into.
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return (errno == ELOOP || errno == ENOTDIR) && ::unlinkat(dir, name, 0) == 0;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (ok) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    ok = remove_at(::dirfd(listing), entry->d_name);
  }
  ::closedir(listing);
  return ok && ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

}  // namespace

void clean_failed_clone(const std::filesystem::path& destination, bool existed) {
  if (existed) {
    int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      return;
    }
    while (const dirent* entry = ::readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!remove_at(::dirfd(listing), entry->d_name)) break;
    }
    ::closedir(listing);
    return;
  }
  std::filesystem::path parent = destination.parent_path();
  std::filesystem::path name = destination.filename();
  if (name.empty()) {
    parent = parent.parent_path();
    name = destination.parent_path().filename();
  }
  int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_at(fd, name.c_str());
  ::close(fd);
}

namespace {

std::filesystem::path nearest_existing_folder(const std::filesystem::path& destination) {
  std::filesystem::path folder = destination.parent_path();
  while (true) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder;
    if (!folder.has_relative_path()) return "/";
    folder = folder.parent_path();
  }
}

// Shared by the plan hook, which checks the destination when the clone starts, and the
// failure observer, which runs after it ended on the same thread.
struct CloneState {
  std::filesystem::path destination;
  std::atomic<bool> existed{false};
  std::atomic<bool> started{false};
};

}  // namespace

OperationHandle clone(const CloneRequest& request, const RepoWorkers& pool, std::shared_ptr<CommandLog> log) {
  std::string shown = cli::redact_credentials(request.url);
  OperationRequest operation("Clone " + clone_folder_name(shown).value_or(shown));
  operation.steps.push_back(
      GitStep{{"clone", "--progress", "--", request.url, zorv_base::lossy_utf8(request.destination.native())}, {}});

  auto state = std::make_shared<CloneState>();
  state->destination = request.destination;
  operation.plan = [state](StepRunner&, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    auto checked = check_clone_destination(state->destination);
    if (!checked)
      return std::unexpected(std::make_shared<const OperationError>(OperationError::Clone{checked.error()}));
    state->existed = *checked;
    state->started = true;
    return std::vector<GitStep>{};
  };
  auto on_failure = [state](const OperationError& error) {
    if (!state->started) return;
    // git refused to touch a folder that is not empty: what is there is not the clone's.
    if (const auto* git = error.as<OperationError::Git>();
        git && git->stderr_text.find("already exists and is not an empty directory") != std::string::npos) {
      return;
    }
    clean_failed_clone(state->destination, state->existed);
  };
  auto runner = OperationRunner::for_folder(nearest_existing_folder(request.destination), std::move(log), pool,
                                            std::move(on_failure));
  return runner->submit(std::move(operation));
}

}  // namespace zorv_git::operation
