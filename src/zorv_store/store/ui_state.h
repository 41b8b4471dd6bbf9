#pragma once

// state.toml: what the user interface remembers from one run to the next. The file belongs to
// the program: it is rebuilt whole at every write, and its reader never rejects a value (a
// value of the wrong kind reads as the default).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_store/store/paths.h"

namespace zorv_store::store {

// The format number the writer writes; the reader refuses a greater one.
inline constexpr int64_t kStateVersion = 1;

struct ColumnChoice {
  std::optional<bool> shown;      // unset: the column's default
  std::optional<uint32_t> width;  // unset: the default width
  bool operator==(const ColumnChoice&) const = default;
};

struct GraphColumns {
  ColumnChoice refs;
  ColumnChoice graph;
  ColumnChoice author;
  ColumnChoice date;
  ColumnChoice sha;
  bool operator==(const GraphColumns&) const = default;
};

// One repository's view state.
struct RepoState {
  std::set<std::string> collapsed_sections;
  std::set<std::string> hidden_branches;
  bool show_remote_branches = true;
  bool show_tags = true;
  bool current_branch_only = false;
  std::optional<std::string> focus;  // the one branch the graph shows
  bool main_line_only = false;
  bool operator==(const RepoState&) const = default;
};

class StateReadError {
 public:
  enum class Kind : uint8_t { Syntax = 0, Newer };
  static StateReadError syntax(std::string message) { return {Kind::Syntax, std::move(message), 0}; }
  static StateReadError newer(int64_t version) { return {Kind::Newer, {}, version}; }

  Kind kind() const { return kind_; }
  int64_t version() const { return version_; }
  // The reader's message, or the newer-format sentence.
  std::string message() const;
  std::string debug() const;

 private:
  StateReadError(Kind kind, std::string message, int64_t version)
      : kind_(kind), message_(std::move(message)), version_(version) {}
  Kind kind_;
  std::string message_;
  int64_t version_;
};

template <class T>
using PathMap = std::map<std::filesystem::path, T, PathLess>;

struct UiState {
  std::optional<std::string> active_profile;
  std::map<std::string, std::filesystem::path> open_repos;     // profile id to its current repository
  std::map<std::string, std::filesystem::path> clone_parents;  // profile id to the last clone parent
  std::vector<std::filesystem::path> loaded_repos;             // open in the window, in order
  // The repository open last when no profile lists it (one named on the command line): a start
  // without a folder reopens it. A repository only joins a profile when the user adds it.
  std::optional<std::filesystem::path> unlisted_repo;
  bool onboarded = false;
  std::vector<std::string> recent_commands;
  GraphColumns graph_columns;
  std::map<std::string, uint32_t> layout_sizes;
  std::map<std::string, bool> layout_flags;
  PathMap<RepoState> repos;

  static std::expected<UiState, StateReadError> parse(std::string_view text);
  // The whole text of state.toml.
  std::string to_toml() const;

  // A copy of the repository's state, or the default one.
  RepoState repo_state(const std::filesystem::path& path) const;
  // The repository's state for changing, inserted with the defaults when missing.
  RepoState& repo_state_mut(const std::filesystem::path& path);

  // Field by field; paths compared as paths.
  bool operator==(const UiState& other) const;
};

}  // namespace zorv_store::store
