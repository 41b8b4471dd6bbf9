/*
 * Splits a PATH value into its absolute folders, then either joins them back into a value or
 * probes them in order for a runnable file.
 */
#include "zorv_base/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zorv_base {

// The views point into the caller's text, so that text must outlive them.
std::vector<std::string_view> path_folders(std::string_view path_value) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t end = path_value.find(':', start);
    const std::string_view entry = path_value.substr(start, end == std::string_view::npos ? end : end - start);
    if (!entry.empty() && entry.front() == '/') out.push_back(entry);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string absolute_path_value(std::string_view path_value) {
  std::string out;
  for (std::string_view folder : path_folders(path_value)) {
    if (!out.empty()) out += ':';
    out += folder;
  }
  return out;
}

std::optional<std::string> find_in_path(std::string_view program, std::string_view path_value) {
  if (program.empty()) return std::nullopt;
  for (std::string_view folder : path_folders(path_value)) {
    std::string candidate(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    // stat follows links, so a link to a regular file counts. The file type is checked because a
    // folder that may be entered also passes X_OK.
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace zorv_base
