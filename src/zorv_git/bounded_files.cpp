#include "zorv_git/bounded_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "zorv_base/file.h"
#include "zorv_base/log.h"
#include "zorv_base/text.h"
#include "zorv_git/error.h"

namespace zorv_git {

namespace fs = std::filesystem;
using zorv_base::grouped_digits;
using zorv_base::trim;

std::string DamagedFile::message() const { return fmt::format("{} is damaged: {}", path_text(path), what); }

std::string DamagedFile::debug() const {
  return fmt::format("DamagedFile {{ path: {}, what: {} }}", zorv_base::log::debug_form(path_text(path)),
                     zorv_base::log::debug_form(what));
}

namespace {

// A ref file holds "ref: ", a name and a newline, or an id; the bytes to spare are for white
// space around them.
constexpr uint64_t kMaxRefFile = kMaxRefName + 64;
// A line of packed-refs: an id, a space and a name.
constexpr uint64_t kMaxPackedLine = 41 + kMaxRefName;
// The library follows includes this deep.
constexpr int kMaxIncludeDepth = 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (zorv_base::ascii_lower(a[i]) != zorv_base::ascii_lower(b[i])) return false;
  }
  return true;
}

struct Stamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
          ns(st.st_mtim), ns(st.st_ctim)};
}

// What was found in one file: why it is damaged, and for a configuration file the files it
// includes.
struct Scan {
  std::optional<std::string> damage;
  std::vector<fs::path> includes;
};

// HEAD and loose ref files are small: only their size is looked at, and the beginning and end
// of a larger one, to find the length of the name it holds.
std::optional<std::string> scan_ref_file(const fs::path& path, uint64_t size) {
  if (size <= 4 + kMaxRefName) return std::nullopt;  // "ref:" and a name no longer than the bound
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;  // the library says why it cannot be read
  char start[64] = {};
  char end[64] = {};
  const ssize_t got_start = ::pread(fd, start, sizeof start, 0);
  const ssize_t got_end = ::pread(fd, end, sizeof end, static_cast<off_t>(size - sizeof end));
  ::close(fd);
  std::string_view head(start, got_start > 0 ? static_cast<size_t>(got_start) : 0);
  if (!head.starts_with("ref:")) {
    if (size <= kMaxRefFile) return std::nullopt;
    return fmt::format("it holds {} bytes, more than a ref holds", grouped_digits(size));
  }
  uint64_t name = size - 4;
  for (size_t i = 4; i < head.size() && is_space(head[i]) && name > 0; ++i) --name;
  for (ssize_t i = got_end - 1; i >= 0 && is_space(end[i]) && name > 0; --i) --name;
  if (name <= kMaxRefName) return std::nullopt;
  return fmt::format("it names a ref of {} bytes, longer than the {} git takes", grouped_digits(name),
                     grouped_digits(kMaxRefName));
}

Scan scan_packed_refs(const fs::path& path) {
  Scan out;
  (void)zorv_base::for_each_line(path, 1, [&](std::string_view kept, uint64_t length, uint64_t number) {
    if (length <= kMaxPackedLine) return true;
    if (!kept.empty() && kept.front() != '#' && kept.front() != '^') {
      out.damage = fmt::format("its line {} names a ref of {} bytes, longer than the {} git takes",
                               grouped_digits(number), grouped_digits(length - 41), grouped_digits(kMaxRefName));
    } else {
      out.damage = fmt::format("its line {} is {} bytes long, more than a line of it holds", grouped_digits(number),
                               grouped_digits(length));
    }
    return false;
  });
  return out;
}

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return fs::path(home);
}

// The value of a configuration line "key = value" as the library reads it: quotes removed,
// escapes taken, a comment outside quotes left out.
std::string config_value(std::string_view text) {
  std::string out;
  bool quoted = false;
  size_t kept = 0;  // the length of `out` without white space after the last quote or character
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      kept = out.size();
      continue;
    }
    if (!quoted && (c == '#' || c == ';')) break;
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'b' ? '\b' : next;
      kept = out.size();
      continue;
    }
    if (!quoted && out.empty() && is_space(c)) continue;
    out += c;
    if (quoted || !is_space(c)) kept = out.size();
  }
  out.resize(kept);
  return out;
}

// Where an include's path leads, as the library resolves it: "~/" is the home folder, and a
// relative path is relative to the including file's folder.
std::optional<fs::path> include_target(const fs::path& file, const std::string& value) {
  if (value.empty()) return std::nullopt;
  if (value.starts_with("~/")) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / value.substr(2);
  }
  fs::path target(value);
  if (target.is_absolute()) return target;
  return (file.parent_path() / target).lexically_normal();
}

Scan scan_config(const fs::path& path) {
  Scan out;
  bool in_include = false;  // the lines belong to an [include] or [includeIf] section
  std::string line;         // the lines joined so far by final backslashes
  uint64_t first = 0;       // the number of the first of them
  bool joining = false;
  // A line "key = value", or what follows a section header on its line.
  auto setting = [&](std::string_view text) {
    text = trim(text);
    if (!in_include || text.empty()) return;
    size_t key_end = 0;
    while (key_end < text.size() && text[key_end] != '=' && !is_space(text[key_end])) ++key_end;
    if (!same_word(text.substr(0, key_end), "path")) return;
    std::string_view rest = trim(text.substr(key_end));
    if (!rest.starts_with('=')) return;
    if (auto target = include_target(path, config_value(rest.substr(1)))) out.includes.push_back(std::move(*target));
  };
  auto take = [&](std::string_view text) {
    text = trim(text);
    if (!text.starts_with('[')) return setting(text);
    size_t name_end = 1;
    while (name_end < text.size() && text[name_end] != ']' && text[name_end] != '.' && !is_space(text[name_end]))
      ++name_end;
    const std::string_view name = text.substr(1, name_end - 1);
    in_include = same_word(name, "include") || same_word(name, "includeIf");
    const size_t close = text.find(']');
    if (close != std::string_view::npos) setting(text.substr(close + 1));
  };
  (void)zorv_base::for_each_line(
      path, kMaxConfigLine + 1, [&](std::string_view kept, uint64_t length, uint64_t number) {
        if (!joining) {
          line.clear();
          first = number;
        }
        if (line.size() + length > kMaxConfigLine) {
          out.damage =
              fmt::format("its line {} is {} bytes long, more than the {} a line of it may hold", grouped_digits(first),
                          grouped_digits(line.size() + length), grouped_digits(kMaxConfigLine));
          return false;
        }
        line.append(kept);
        size_t backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
        const std::string_view start = trim(line);
        const bool comment = start.starts_with('#') || start.starts_with(';');
        joining = backslashes % 2 == 1 && !comment;
        if (joining) {
          line.pop_back();
          return true;
        }
        take(line);
        return true;
      });
  return out;
}

enum class FileKind { Ref, PackedRefs, Config };

// What was found in each file, for as long as it stays as it was.
class ScanCache {
 public:
  // The scan of the file at `path`; none when there is no regular file there (the library
  // reads none, or says why it cannot).
  std::optional<Scan> scan(const fs::path& path, FileKind kind) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (kind == FileKind::Ref) return Scan{scan_ref_file(path, static_cast<uint64_t>(st.st_size)), {}};
    const Stamp stamp = stamp_of(st);
    {
      std::lock_guard guard(lock_);
      auto found = scans_.find(path.native());
      if (found != scans_.end() && found->second.first == stamp) return found->second.second;
    }
    Scan made = kind == FileKind::PackedRefs ? scan_packed_refs(path) : scan_config(path);
    std::lock_guard guard(lock_);
    // The files of the repositories opened in this run: a handful each.
    if (scans_.size() >= 1024) scans_.clear();
    scans_[path.native()] = {stamp, made};
    return made;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::pair<Stamp, Scan>> scans_;
};

ScanCache& cache() {
  static ScanCache shared;
  return shared;
}

// The first line of a small file such as ".git" or "commondir", trimmed.
std::optional<std::string> small_file_line(const fs::path& path) {
  auto start = zorv_base::read_file_start(path, kMaxRefFile);
  if (!start || start->cut) return std::nullopt;
  std::string_view text = start->bytes;
  text = text.substr(0, text.find('\n'));
  return std::string(trim(text));
}

struct Folders {
  fs::path git_dir;
  fs::path common_dir;
};

// The git folder and common folder the library opens for `path`, found as it finds them.
std::optional<Folders> folders_of(const fs::path& path) {
  Folders out;
  const fs::path dot = path / ".git";
  struct stat st {};
  if (::stat(dot.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    out.git_dir = dot;
  } else if (::stat(dot.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto line = small_file_line(dot);
    if (!line || !line->starts_with("gitdir:")) return std::nullopt;
    fs::path target(std::string(trim(std::string_view(*line).substr(7))));
    out.git_dir = target.is_absolute() ? target : path / target;
  } else {
    out.git_dir = path;
  }
  if (::stat((out.git_dir / "HEAD").c_str(), &st) != 0) return std::nullopt;
  out.common_dir = out.git_dir;
  if (auto common = small_file_line(out.git_dir / "commondir"); common && !common->empty()) {
    fs::path target(*common);
    out.common_dir = target.is_absolute() ? target : out.git_dir / target;
  }
  return out;
}

// The configuration files the library reads for every repository: the user's (global and
// XDG) and the system's.
std::vector<fs::path> user_config_files() {
  std::vector<fs::path> out;
  const auto home = home_folder();
  if (home) out.push_back(*home / ".gitconfig");
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    out.push_back(fs::path(xdg) / "git" / "config");
  } else if (home) {
    out.push_back(*home / ".config" / "git" / "config");
  }
  out.push_back("/etc/gitconfig");
  return out;
}

std::expected<void, DamagedFile> check_config(const fs::path& path, int depth, std::set<std::string>& seen) {
  if (depth > kMaxIncludeDepth || !seen.insert(path.lexically_normal().native()).second) return {};
  auto scan = cache().scan(path, FileKind::Config);
  if (!scan) return {};
  if (scan->damage) return std::unexpected(DamagedFile{path, *scan->damage});
  for (const fs::path& included : scan->includes) {
    if (auto checked = check_config(included, depth + 1, seen); !checked) return checked;
  }
  return {};
}

}  // namespace

std::expected<void, DamagedFile> check_library_files(const fs::path& path) {
  auto folders = folders_of(path);
  if (!folders) return {};
  std::vector<std::pair<fs::path, FileKind>> files = {
      {folders->git_dir / "HEAD", FileKind::Ref},
      {folders->common_dir / "packed-refs", FileKind::PackedRefs},
  };
  for (const auto& [file, kind] : files) {
    auto scan = cache().scan(file, kind);
    if (scan && scan->damage) return std::unexpected(DamagedFile{file, *scan->damage});
  }
  std::set<std::string> seen;
  if (auto checked = check_config(folders->common_dir / "config", 0, seen); !checked) return checked;
  for (const fs::path& file : user_config_files()) {
    if (auto checked = check_config(file, 0, seen); !checked) return checked;
  }
  return {};
}

}  // namespace zorv_git
