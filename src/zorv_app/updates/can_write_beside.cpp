/*
 * Finds out whether a folder takes new files by creating one there, so a missing folder or a
 * read-only disk is noticed as well as missing permissions.
 */
#include "zorv_app/updates/can_write_beside.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace zorv_app::updates {

bool can_write_beside(const std::filesystem::path& path) {
  // The parent of "/Applications/Lorvandel.app/" is "/Applications", and a root has none.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::filesystem::path trimmed(text);
  // An empty path ends here too, before a probe could land in the working directory.
  if (trimmed.relative_path().empty()) return false;

  std::filesystem::path probe = trimmed.parent_path() / fmt::format(".lorvandel-update-check-{}", ::getpid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace zorv_app::updates
