#pragma once

// Opening repositories and files in other programs: the table of known editors and
// terminals, the host questions the command builder asks (behind OpenInEnv, so that tests can
// answer them), the program lookup and the detection of the installed known apps.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_app::open_in {

enum class OpenInKind : uint8_t { Editor = 0, Terminal = 1, FileManager = 2 };

struct KnownApp {
  std::optional<std::string_view> mac_app;  // bundle name without ".app"
  std::optional<std::string_view> command;  // looked up on the PATH
  std::string_view id;
  std::string_view label;
  std::vector<std::string_view> args;  // "{path}" is replaced by the target
  bool terminal = false;
  bool mac_args = false;  // macOS: "open -na {bundle} --args {args}"
};

// Twelve editors, then twelve terminals; the order is the search order.
const std::vector<KnownApp>& known_apps();

// The host's file-system questions.
class OpenInEnv {
 public:
  virtual ~OpenInEnv() = default;
  virtual bool is_macos() const = 0;
  virtual bool mac_app_installed(std::string_view name) const = 0;
  virtual std::optional<std::filesystem::path> find_on_path(std::string_view command) const = 0;
  virtual bool exists(const std::filesystem::path& path) const = 0;
  virtual bool is_dir(const std::filesystem::path& path) const = 0;
  // The text of the desktop entry that opens plain text (xdg-mime's default for text/plain,
  // found in the XDG data folders), if any.
  virtual std::optional<std::string> text_editor_entry() const = 0;
};

// This machine: stateless, links followed in every check.
class SystemEnv final : public OpenInEnv {
 public:
  bool is_macos() const override { return false; }
  bool mac_app_installed(std::string_view name) const override;
  std::optional<std::filesystem::path> find_on_path(std::string_view command) const override;
  bool exists(const std::filesystem::path& path) const override;
  bool is_dir(const std::filesystem::path& path) const override;
  std::optional<std::string> text_editor_entry() const override;
};

// HOME when set and not empty, else the account database's home folder.
std::optional<std::filesystem::path> home_folder();

// A command name searched in PATH (split at every ":", its empty and relative entries left
// out: they would find a program of that name in the opened repository's folder), then
// /opt/homebrew/bin, /usr/local/bin, /snap/bin, ~/.local/bin, ~/bin; a command holding "/" is
// tested as it is. The hit is a regular file with an execute bit.
std::optional<std::filesystem::path> find_on_path(std::string_view command);
// The search folders in order, from the given PATH and home folder.
std::vector<std::filesystem::path> search_folders(const char* path_variable,
                                                  const std::optional<std::filesystem::path>& home);
bool is_executable_file(const std::filesystem::path& path);

bool mac_app_installed(std::string_view name);
// Whether `folder`/`bundle` is a folder (links followed).
bool app_in_folder(const std::filesystem::path& folder, std::string_view bundle);

struct InstalledApp {
  OpenInKind kind = OpenInKind::Editor;
  const KnownApp* app = nullptr;
  bool operator==(const InstalledApp&) const = default;
};
// The known apps found on the PATH: editors, then terminals, each in table order.
std::vector<InstalledApp> detect_installed(const OpenInEnv& env);

}  // namespace zorv_app::open_in
