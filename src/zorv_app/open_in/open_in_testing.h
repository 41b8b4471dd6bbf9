/*
 * Gives tests control over what the open-in code sees of its host: FakeEnv answers each query from
 * plain fields the test fills in, and ScopedEnv changes a real environment variable until the end
 * of a scope. The two are independent, as FakeEnv never reads the process environment.
 */
#pragma once

// A host for the open-in command builder whose answers a test sets.

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "zorv_app/open_in/known_apps.h"

namespace zorv_app::open_in::testing {

class FakeEnv final : public OpenInEnv {
 public:
  bool macos = false;
  std::set<std::string> mac_apps;
  std::map<std::string, std::filesystem::path> programs;  // command -> found path
  std::set<std::filesystem::path> files;
  std::set<std::filesystem::path> dirs;
  std::optional<std::string> entry;

  bool is_macos() const override { return macos; }
  bool mac_app_installed(std::string_view name) const override { return mac_apps.contains(std::string(name)); }
  std::optional<std::filesystem::path> find_on_path(std::string_view command) const override {
    auto at = programs.find(std::string(command));
    if (at == programs.end()) return std::nullopt;
    return at->second;
  }
  // A path listed in dirs exists without being repeated in files, so a test names each path once.
  bool exists(const std::filesystem::path& path) const override { return files.contains(path) || dirs.contains(path); }
  bool is_dir(const std::filesystem::path& path) const override { return dirs.contains(path); }
  std::optional<std::string> text_editor_entry() const override { return entry; }
};

// Sets (or unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may not outlive
    // setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was set but empty is restored as empty, and one that was absent is removed
    // again.
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zorv_app::open_in::testing
