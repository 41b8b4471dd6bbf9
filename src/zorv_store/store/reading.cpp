// Reading the store's files at open and at every reload, and what is kept when a file is
// missing, unreadable or invalid.
#include <algorithm>

#include "zorv_base/utf8.h"
#include "zorv_store/store/files.h"
#include "zorv_store/store/store.h"

namespace zorv_store::store {

namespace {

StoreProblem problem(const std::filesystem::path& path, std::string message, ProblemSource source,
                     std::optional<std::string> profile = std::nullopt) {
  return StoreProblem{path, std::move(message), std::move(profile), source};
}

}  // namespace

// Gives id and path pairs sorted by id, since a directory is read in no fixed order. An error part
// way fails the whole call, so a partial list is never taken for the full set.
std::expected<std::vector<std::pair<std::string, std::filesystem::path>>, std::error_code> list_profile_files(
    const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    std::string name = it->path().filename().native();
    size_t dot = name.rfind('.');
    // The last dot counts: "work.old.toml" has the id "work.old". A name without a dot, or just
    // ".toml", is skipped.
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "toml") != 0) continue;
    std::string stem = name.substr(0, dot);
    // Hidden files, and with them the writer's temporary files, are not profiles.
    if (stem.starts_with(".") || !zorv_base::is_valid_utf8(stem)) continue;
    out.emplace_back(std::move(stem), it->path());
  }
  // A failed increment turns the iterator into the end iterator, which stops the loop before its
  // own check runs, so the error has to be caught here.
  if (ec) return std::unexpected(ec);
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the list from ever being empty by putting in the built-in personal profile.
std::vector<ProfilePtr> ensure_profile(std::vector<ProfilePtr> profiles) {
  if (profiles.empty()) profiles.push_back(std::make_shared<const Profile>(Profile::personal()));
  return profiles;
}

// Builds the new list from the files and falls back on current file by file. A file that can't be
// read or parsed adds a problem and keeps the profile loaded earlier, if there is one. A profile
// whose file is gone drops out without a problem.
std::pair<std::vector<ProfilePtr>, std::vector<StoreProblem>> read_profiles(const Dirs& dirs,
                                                                            const std::vector<ProfilePtr>& current) {
  std::vector<ProfilePtr> result;
  std::vector<StoreProblem> problems;
  auto current_of = [&](const std::string& id) -> ProfilePtr {
    for (const ProfilePtr& p : current) {
      if (p->id == id) return p;
    }
    return nullptr;
  };
  auto files = list_profile_files(dirs.profiles_dir());
  if (!files) {
    problems.push_back(problem(dirs.profiles_dir(), system_error_text(files.error()), ProblemSource::ProfileFiles));
    // With no listing it is unknown which profiles still exist, so all the current ones stay.
    return {ensure_profile(current), std::move(problems)};
  }
  for (const auto& [id, path] : *files) {
    ProfilePtr old = current_of(id);
    auto text = read_text(path);
    if (!text) {
      problems.push_back(problem(path, system_error_text(text.error()), ProblemSource::ProfileFiles, id));
      if (old) result.push_back(old);
      continue;
    }
    auto parsed = Profile::parse(id, *text, dirs);
    if (!parsed) {
      problems.push_back(problem(path, parsed.error().message(), ProblemSource::ProfileFiles, id));
      if (old) result.push_back(old);
      continue;
    }
    // An unchanged profile keeps its shared object.
    if (old && *old == *parsed) {
      result.push_back(old);
    } else {
      result.push_back(std::make_shared<const Profile>(std::move(*parsed)));
    }
  }
  return {ensure_profile(std::move(result)), std::move(problems)};
}

// A missing file gives the default state and no problem. Other failures also give the default
// state, but with a problem to show.
LoadedState load_state(const std::filesystem::path& path) {
  LoadedState out;
  auto text = read_text(path);
  if (!text) {
    if (text.error() != std::errc::no_such_file_or_directory) {
      out.problem = problem(path, system_error_text(text.error()), ProblemSource::StateFile);
    }
    return out;
  }
  auto ui = UiState::parse(*text);
  if (ui) {
    out.ui = std::move(*ui);
    return out;
  }
  out.problem = problem(path, ui.error().message(), ProblemSource::StateFile);
  // A file of a newer format is never overwritten.
  out.writable = ui.error().kind() != StateReadError::Kind::Newer;
  return out;
}

// For callers that need only the values; the problem and the writable flag are dropped.
UiState read_state(const Dirs& dirs) { return load_state(dirs.state_path()).ui; }

// A missing file means defaults, so deleting it resets the settings. A file that can't be read or
// isn't TOML keeps the current ones, so a slip while editing by hand does not reset them.
std::pair<Settings, std::optional<StoreProblem>> read_settings(const std::filesystem::path& config_dir,
                                                               const Settings& current) {
  std::filesystem::path path = config_dir / "settings.toml";
  auto text = read_text(path);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return {Settings{}, std::nullopt};
    return {current, problem(path, system_error_text(text.error()), ProblemSource::SettingsFile)};
  }
  auto settings = Settings::parse(*text);
  if (!settings) return {current, problem(path, settings.error(), ProblemSource::SettingsFile)};
  return {std::move(*settings), std::nullopt};
}

// The pointer is never null: any read failure, not just a missing file, gives an empty text. The
// text is not parsed here, so it may be invalid TOML.
std::shared_ptr<const std::string> read_keymap_text(const std::filesystem::path& config_dir) {
  auto text = read_text(config_dir / "keymap.toml");
  return std::make_shared<const std::string>(text ? std::move(*text) : std::string());
}

}  // namespace zorv_store::store
