/*
 * Finds which known editors and terminals are installed, and reads the desktop entry of the
 * system's default text editor. Lookups go through the file system and the environment: commands
 * are searched in PATH and some fixed folders, macOS bundles in the application folders. SystemEnv
 * forwards to the free functions here, while detect_installed takes its environment as a parameter
 * and so can run against another one.
 */
#include "zorv_app/open_in/known_apps.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zorv_base/program_path.h"
#include "zorv_git/cli/process.h"

namespace zorv_app::open_in {

const std::vector<KnownApp>& known_apps() {
  using S = std::string_view;
  using N = std::optional<std::string_view>;
  const N none;
  const std::vector<S> path = {"{path}"};
  // Static because detect_installed hands out pointers to these elements; the table must outlive
  // them and stay unchanged. Row order is also the order in which apps of one kind are reported.
  static const std::vector<KnownApp> apps = {
      {S("Zed"), S("zed"), "zed", "Zed", path, false, false},
      {S("Visual Studio Code"), S("code"), "code", "Visual Studio Code", path, false, false},
      {S("Cursor"), S("cursor"), "cursor", "Cursor", path, false, false},
      {S("Windsurf"), S("windsurf"), "windsurf", "Windsurf", path, false, false},
      {S("Sublime Text"), S("subl"), "subl", "Sublime Text", path, false, false},
      {S("IntelliJ IDEA"), S("idea"), "idea", "IntelliJ IDEA", path, false, false},
      {S("Nova"), S("nova"), "nova", "Nova", path, false, false},
      {S("BBEdit"), S("bbedit"), "bbedit", "BBEdit", path, false, false},
      {S("TextMate"), S("mate"), "mate", "TextMate", path, false, false},
      {S("Xcode"), none, "xcode", "Xcode", path, false, false},
      {none, S("kate"), "kate", "Kate", path, false, false},
      {none, S("gnome-text-editor"), "gnome-text-editor", "Text Editor", path, false, false},
      {S("Ghostty"), S("ghostty"), "ghostty", "Ghostty", {"--working-directory={path}"}, true, true},
      {S("iTerm"), none, "iterm", "iTerm", {}, true, false},
      {S("Warp"), S("warp-terminal"), "warp", "Warp", {}, true, false},
      {S("kitty"), S("kitty"), "kitty", "kitty", {"--directory", "{path}"}, true, true},
      {S("Alacritty"), S("alacritty"), "alacritty", "Alacritty", {"--working-directory", "{path}"}, true, true},
      {S("WezTerm"), S("wezterm"), "wezterm", "WezTerm", {"start", "--cwd", "{path}"}, true, true},
      {S("Terminal"), none, "terminal", "Terminal", {}, true, false},
      {none, S("gnome-terminal"), "gnome-terminal", "GNOME Terminal", {"--working-directory={path}"}, true, true},
      {none, S("konsole"), "konsole", "Konsole", {"--workdir", "{path}"}, true, true},
      {none, S("xfce4-terminal"), "xfce4-terminal", "Xfce Terminal", {"--working-directory={path}"}, true, true},
      {none, S("x-terminal-emulator"), "x-terminal-emulator", "the default terminal", {}, true, false},
      {none, S("xterm"), "xterm", "xterm", {}, true, false},
  };
  return apps;
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no fixed limit; the buffer then starts at 1024 bytes and doubles on
  // each ERANGE, to 2048, 4096 and so on.
  std::vector<char> buffer(size < 0 ? 1024 : static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // getpwuid_r can return 0 and still leave found null, when the user has no entry.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Folders usually carry execute bits too, hence the regular file test. Any one of the owner,
  // group or other bits is enough, and stat follows links, so a link to a program counts.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Folders come in order of preference: those of PATH first, so its programs win over same-named
// ones in the fixed folders. A null path_variable just leaves that part out.
std::vector<std::filesystem::path> search_folders(const char* path_variable,
                                                  const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> out;
  if (path_variable != nullptr) {
    for (std::string_view folder : zorv_base::path_folders(path_variable)) out.emplace_back(folder);
  }
  for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/snap/bin"}) out.emplace_back(fixed);
  // A relative home would make the result depend on the current folder, so it adds nothing.
  if (home && home->is_absolute()) {
    out.push_back(*home / ".local/bin");
    out.push_back(*home / "bin");
  }
  return out;
}

std::optional<std::filesystem::path> find_on_path(std::string_view command) {
  if (command.empty()) return std::nullopt;
  // A command with a slash is taken as a path, as shells do, and the search folders are not tried.
  if (command.find('/') != std::string_view::npos) {
    std::filesystem::path path(command);
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  for (const auto& folder : search_folders(std::getenv("PATH"), home_folder())) {
    std::filesystem::path candidate = folder / command;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// A bundle is a folder, not a file. The error_code overload turns a missing or unreadable folder
// into false where the other one could throw.
bool app_in_folder(const std::filesystem::path& folder, std::string_view bundle) {
  std::error_code error;
  return std::filesystem::is_directory(folder / bundle, error);
}

bool mac_app_installed(std::string_view name) {
  // The name is joined to each folder below, so a separator could lead the lookup out of it.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return false;
  }
  std::string bundle(name);
  // "Zed" becomes "Zed.app", while "Zed.app" stays as it is.
  if (!bundle.ends_with(".app")) bundle += ".app";
  std::vector<std::filesystem::path> folders = {"/Applications", "/Applications/Utilities", "/System/Applications",
                                                "/System/Applications/Utilities"};
  if (auto home = home_folder()) folders.push_back(*home / "Applications");
  for (const auto& folder : folders) {
    if (app_in_folder(folder, bundle)) return true;
  }
  return false;
}

// The open_in:: qualifier matters: without it the name would resolve to this member, which would
// call itself.
bool SystemEnv::mac_app_installed(std::string_view name) const { return open_in::mac_app_installed(name); }

std::optional<std::filesystem::path> SystemEnv::find_on_path(std::string_view command) const {
  return open_in::find_on_path(command);
}

bool SystemEnv::exists(const std::filesystem::path& path) const {
  struct stat st {};
  // stat follows links, so a link whose target is gone does not exist here.
  return ::stat(path.c_str(), &st) == 0;
}

bool SystemEnv::is_dir(const std::filesystem::path& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The standard output of a short command, or nothing when it cannot run or fails.
std::optional<std::string> output_of(const std::filesystem::path& program, std::vector<std::string> args) {
  zorv_git::cli::ChildCommand command;
  command.program = program.string();
  command.args = std::move(args);
  command.stdout_mode = zorv_git::cli::StreamMode::Pipe;
  auto child = zorv_git::cli::start_child(command);
  if (!child) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(child->stdout_pipe.get(), buffer, sizeof buffer);
    // A signal can interrupt read before any data arrives; that is neither an end nor an error, so
    // the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    // Bounds the memory used: the check follows the append, so at most 65536 + 4096 = 69632 bytes
    // are held.
    if (out.size() > 65536) break;
  }
  // Closed before the wait, since a child still writing after the loop stopped early could
  // otherwise block on a full pipe and not exit.
  child->stdout_pipe.reset();
  auto waited = zorv_git::cli::wait_child(*child);
  if (!waited.ok || waited.exit_code() != 0) return std::nullopt;
  return out;
}

// The user's data folder comes before the system ones, and text_editor_entry takes the first
// match, so a user's desktop file hides a system one of the same name.
std::vector<std::filesystem::path> data_folders() {
  std::vector<std::filesystem::path> out;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    out.emplace_back(data_home);
  } else if (auto home = home_folder()) {
    out.push_back(*home / ".local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view rest = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    // Empty and relative entries are dropped: "/a::b:/c" gives "/a" and "/c".
    if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

// Returns the text of the desktop file, not its id. The id comes from xdg-mime's answer for
// text/plain, and a missing tool, a failed run or an id without a readable file gives none.
std::optional<std::string> SystemEnv::text_editor_entry() const {
  auto xdg_mime = find_on_path("xdg-mime");
  if (!xdg_mime) return std::nullopt;
  auto answer = output_of(*xdg_mime, {"query", "default", "text/plain"});
  if (!answer) return std::nullopt;
  std::string id = *answer;
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  // A desktop file id names a file of an "applications" folder; nothing else is looked at.
  if (id.empty() || !id.ends_with(".desktop") || id.find('/') != std::string::npos || id.starts_with(".")) {
    return std::nullopt;
  }
  for (const auto& folder : data_folders()) {
    std::filesystem::path file = folder / "applications" / id;
    std::ifstream in(file);
    // A folder without the file, or with one that cannot be opened, passes the search on to the
    // next.
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return std::nullopt;
}

std::vector<InstalledApp> detect_installed(const OpenInEnv& env) {
  std::vector<InstalledApp> out;
  // Two passes over the table put editors ahead of terminals: with kitty and Kate both installed,
  // Kate is listed first whatever their rows.
  for (bool terminal : {false, true}) {
    for (const auto& app : known_apps()) {
      if (app.terminal != terminal || !app.command) continue;
      if (env.find_on_path(*app.command)) {
        // Points into the static table, so the result stays valid without copying the app's data.
        out.push_back(InstalledApp{terminal ? OpenInKind::Terminal : OpenInKind::Editor, &app});
      }
    }
  }
  return out;
}

}  // namespace zorv_app::open_in
