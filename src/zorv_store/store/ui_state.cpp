/*
 * Converts UiState to and from the text of state.toml and compares two states. Reading goes
 * through toml_doc::Document into a toml::table, from which small typed getters pull values,
 * turning a missing or mistyped one into an empty result. Writing builds the text by hand in a
 * fixed order and drops strings that are not valid UTF-8. A reader and a writer of the same key
 * must change together, since nothing but the key's spelling connects them.
 */
#include "zorv_store/store/ui_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "zorv_base/utf8.h"
#include "zorv_store/toml_doc/document.h"

namespace zorv_store::store {

namespace {

// Null both when the key is missing and when it holds something other than a table, so callers
// need one check.
const toml::table* table_of(const toml::table& t, std::string_view key) {
  const toml::node* node = t.get(key);
  return node != nullptr ? node->as_table() : nullptr;
}

// Leaves the default to the caller: value_or fills one in, while ColumnChoice keeps the unset
// state.
std::optional<bool> bool_of(const toml::table& t, std::string_view key) {
  const toml::node* node = t.get(key);
  if (node == nullptr || !node->is_boolean()) return std::nullopt;
  return node->as_boolean()->get();
}

std::optional<uint32_t> u32_of(const toml::node* node) {
  if (node == nullptr || !node->is_integer()) return std::nullopt;
  int64_t v = node->as_integer()->get();
  // Checked before the cast, which would otherwise wrap: 4294967296 would become 0. As it is,
  // 4294967295 passes, while 4294967296 and -1 give nothing.
  if (v < 0 || v > int64_t{std::numeric_limits<uint32_t>::max()}) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::vector<std::string> strings_of(const toml::table& t, std::string_view key) {
  std::vector<std::string> out;
  const toml::node* node = t.get(key);
  const toml::array* array = node != nullptr ? node->as_array() : nullptr;
  if (array == nullptr) return out;
  for (const toml::node& e : *array) {
    // Elements of another type are skipped one by one, so ["/a", 1, "/b"] yields "/a" and "/b".
    if (e.is_string()) out.push_back(e.as_string()->get());
  }
  return out;
}

std::map<std::string, std::filesystem::path> path_map_of(const toml::table& t, std::string_view key) {
  std::map<std::string, std::filesystem::path> out;
  const toml::table* table = table_of(t, key);
  if (table == nullptr) return out;
  for (auto&& [k, v] : *table) {
    if (v.is_string()) out[std::string(k.str())] = v.as_string()->get();
  }
  return out;
}

ColumnChoice column_of(const toml::table* columns, std::string_view key) {
  ColumnChoice c;
  // A null `columns` means the file has no graph_columns table; every column then comes back with
  // both fields unset.
  const toml::table* t = columns != nullptr ? table_of(*columns, key) : nullptr;
  if (t == nullptr) return c;
  c.shown = bool_of(*t, "shown");
  c.width = u32_of(t->get("width"));
  return c;
}

bool valid(std::string_view text) { return zorv_base::is_valid_utf8(text); }

// Builds a one-line TOML array. `first` is cleared only after an item is written, so a skipped
// item at the front leaves no stray comma. A list with no valid item comes out as "[]".
std::string string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  bool first = true;
  for (const std::string& s : items) {
    if (!valid(s)) continue;
    if (!first) out += ", ";
    out += toml_doc::quote(s);
    first = false;
  }
  return out + "]";
}

// Filters before the caller tests for emptiness, so a list of only invalid paths writes no key at
// all.
std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (valid(p.native())) out.push_back(p.native());
  }
  return out;
}

// "[name]" with one entry per valid profile id and path.
void write_path_table(std::string& out, std::string_view name, const std::map<std::string, std::filesystem::path>& map) {
  // The body is collected first so that a map with no writable entry leaves no bare header behind.
  std::string body;
  for (const auto& [id, path] : map) {
    if (!valid(id) || !valid(path.native())) continue;
    body += fmt::format("{} = {}\n", toml_doc::key_text(id), toml_doc::quote(path.native()));
  }
  if (!body.empty()) out += fmt::format("\n[{}]\n{}", name, body);
}

bool same_path_lists(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b) {
  // Passing both end iterators makes lists of different lengths unequal. Order counts too.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return same_components(x, y); });
}

bool same_path_values(const std::map<std::string, std::filesystem::path>& a,
                      const std::map<std::string, std::filesystem::path>& b) {
  // Both maps iterate in key order, so comparing them pair by pair is enough.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && same_components(x.second, y.second);
  });
}

}  // namespace

std::string StateReadError::message() const {
  if (kind_ == Kind::Newer) {
    return fmt::format("written by a newer version (format {}); UI state will not be saved in this session", version_);
  }
  return message_;
}

std::string StateReadError::debug() const {
  if (kind_ == Kind::Newer) return fmt::format("Newer({})", version_);
  return fmt::format("Syntax({:?})", message_);
}

// Fails in two cases only: text that is not TOML, and a format number above kStateVersion. Any
// other oddity costs just the value concerned.
std::expected<UiState, StateReadError> UiState::parse(std::string_view text) {
  auto doc = toml_doc::Document::parse(std::string(text));
  if (!doc) return std::unexpected(StateReadError::syntax(doc.error().message()));
  const toml::table& root = doc->table();
  // Tested before any field is read, so nothing is taken from a file in a newer format. A missing
  // version, one that is not an integer, or a lower number such as 0 is accepted.
  if (const toml::node* version = root.get("version"); version != nullptr && version->is_integer()) {
    int64_t v = version->as_integer()->get();
    if (v > kStateVersion) return std::unexpected(StateReadError::newer(v));
  }
  UiState s;
  if (const toml::node* n = root.get("active_profile"); n != nullptr && n->is_string()) {
    s.active_profile = n->as_string()->get();
  }
  s.open_repos = path_map_of(root, "open_repos");
  s.clone_parents = path_map_of(root, "clone_parents");
  for (std::string& p : strings_of(root, "loaded_repos")) s.loaded_repos.emplace_back(std::move(p));
  // Written only absolute: a relative one (from a hand edit) would open whatever folder of
  // that name the working folder has.
  if (const toml::node* n = root.get("unlisted_repo"); n != nullptr && n->is_string()) {
    std::filesystem::path path(n->as_string()->get());
    if (path.is_absolute()) s.unlisted_repo = std::move(path);
  }
  s.onboarded = bool_of(root, "onboarded").value_or(false);
  s.recent_commands = strings_of(root, "recent_commands");

  const toml::table* columns = table_of(root, "graph_columns");
  // The order here must match the member order of GraphColumns, because this is aggregate
  // initialization by position.
  s.graph_columns = {column_of(columns, "refs"), column_of(columns, "graph"), column_of(columns, "author"),
                     column_of(columns, "date"), column_of(columns, "sha")};

  if (const toml::table* layout = table_of(root, "layout")) {
    for (auto&& [k, v] : *layout) {
      // One table feeds two maps, split by value type: sidebar = 250 becomes a size and
      // sidebar_hidden = true a flag. Strings, floats and integers outside uint32_t are dropped.
      if (auto size = u32_of(&v)) {
        s.layout_sizes[std::string(k.str())] = *size;
      } else if (v.is_boolean()) {
        s.layout_flags[std::string(k.str())] = v.as_boolean()->get();
      }
    }
  }

  const toml::node* repos = root.get("repos");
  if (const toml::array* list = repos != nullptr ? repos->as_array() : nullptr) {
    // Only the [[repos]] form is read. A single inline table or other element makes the whole list
    // count as absent, not just that element.
    bool array_of_tables = std::all_of(list->begin(), list->end(), [](const toml::node& n) {
      return n.is_table() && !n.as_table()->is_inline();
    });
    for (size_t i = 0; array_of_tables && i < list->size(); ++i) {
      const toml::table& entry = *(*list)[i].as_table();
      const toml::node* path = entry.get("path");
      // Without a path there is no key to store the entry under, so only this entry is skipped.
      if (path == nullptr || !path->is_string()) continue;
      RepoState r;
      for (std::string& name : strings_of(entry, "collapsed_sections")) r.collapsed_sections.insert(std::move(name));
      for (std::string& name : strings_of(entry, "hidden_branches")) r.hidden_branches.insert(std::move(name));
      if (const toml::table* graph = table_of(entry, "graph")) {
        r.show_remote_branches = bool_of(*graph, "show_remote_branches").value_or(true);
        r.show_tags = bool_of(*graph, "show_tags").value_or(true);
        r.current_branch_only = bool_of(*graph, "current_branch_only").value_or(false);
        if (const toml::node* focus = graph->get("focus"); focus != nullptr && focus->is_string()) {
          // An empty string is kept as a set focus, distinct from no focus.
          r.focus = focus->as_string()->get();
        }
        r.main_line_only = bool_of(*graph, "main_line_only").value_or(false);
      }
      // Keys are ordered by PathLess, so "/r" and "/r/" share an entry. The later one replaces the
      // earlier state whole; the two are not merged.
      s.repos.insert_or_assign(std::filesystem::path(path->as_string()->get()), std::move(r));
    }
  }
  return s;
}

// Values at their defaults are mostly left out, which reads back the same because parse fills in
// those defaults. The sorted maps and sets make equal content come out in the same order whatever
// the order of insertion.
std::string UiState::to_toml() const {
  std::string out = fmt::format("version = {}\n", kStateVersion);
  if (active_profile && valid(*active_profile)) out += fmt::format("active_profile = {}\n", toml_doc::quote(*active_profile));
  // Plain keys have to be written before the first [table] header, since TOML assigns every key
  // after a header to that table.
  if (auto loaded = path_texts(loaded_repos); !loaded.empty()) out += fmt::format("loaded_repos = {}\n", string_list(loaded));
  if (unlisted_repo && valid(unlisted_repo->native()))
    out += fmt::format("unlisted_repo = {}\n", toml_doc::quote(unlisted_repo->native()));
  if (onboarded) out += "onboarded = true\n";
  if (!recent_commands.empty()) out += fmt::format("recent_commands = {}\n", string_list(recent_commands));

  write_path_table(out, "open_repos", open_repos);
  write_path_table(out, "clone_parents", clone_parents);

  const std::pair<std::string_view, const ColumnChoice*> columns[] = {{"refs", &graph_columns.refs},
                                                                     {"graph", &graph_columns.graph},
                                                                     {"author", &graph_columns.author},
                                                                     {"date", &graph_columns.date},
                                                                     {"sha", &graph_columns.sha}};
  for (const auto& [name, choice] : columns) {
    // A header appears only when at least one of the two is set, and then only the set ones are
    // written, keeping "unset" apart from an explicit false or 0.
    if (!choice->shown && !choice->width) continue;
    out += fmt::format("\n[graph_columns.{}]\n", name);
    if (choice->shown) out += fmt::format("shown = {}\n", *choice->shown);
    if (choice->width) out += fmt::format("width = {}\n", *choice->width);
  }

  std::string layout;
  for (const auto& [name, size] : layout_sizes) {
    if (valid(name)) layout += fmt::format("{} = {}\n", toml_doc::key_text(name), size);
  }
  for (const auto& [name, flag] : layout_flags) {
    // A name present in both maps is written once, as its size. Writing it twice would be a
    // duplicate key, which TOML rejects, and the next parse would fail on the whole file.
    if (valid(name) && !layout_sizes.contains(name)) layout += fmt::format("{} = {}\n", toml_doc::key_text(name), flag);
  }
  if (!layout.empty()) out += "\n[layout]\n" + layout;

  const RepoState defaults;
  for (const auto& [path, r] : repos) {
    // Default entries can be dropped because repo_state returns the same defaults for a path it
    // does not find.
    if (r == defaults || !valid(path.native())) continue;
    out += fmt::format("\n[[repos]]\npath = {}\n", toml_doc::quote(path.native()));
    std::vector<std::string> collapsed(r.collapsed_sections.begin(), r.collapsed_sections.end());
    std::vector<std::string> hidden(r.hidden_branches.begin(), r.hidden_branches.end());
    if (!collapsed.empty()) out += fmt::format("collapsed_sections = {}\n", string_list(collapsed));
    if (!hidden.empty()) out += fmt::format("hidden_branches = {}\n", string_list(hidden));
    // This condition has to cover every field written under [repos.graph]; a field missing from it
    // would be lost whenever the others are at their defaults.
    if (!r.show_remote_branches || !r.show_tags || r.current_branch_only || r.main_line_only || r.focus) {
      // TOML attaches [repos.graph] to the latest [[repos]] element, so it must follow that
      // entry's own keys and come before the next entry.
      out += fmt::format("\n[repos.graph]\nshow_remote_branches = {}\nshow_tags = {}\ncurrent_branch_only = {}\n",
                         r.show_remote_branches, r.show_tags, r.current_branch_only);
      if (r.focus && valid(*r.focus)) out += fmt::format("focus = {}\n", toml_doc::quote(*r.focus));
      if (r.main_line_only) out += "main_line_only = true\n";
    }
  }
  return out;
}

// Lookup alone, with no insertion, so asking about an unknown repository leaves the state equal to
// what it was.
RepoState UiState::repo_state(const std::filesystem::path& path) const {
  auto it = repos.find(path);
  return it != repos.end() ? it->second : RepoState{};
}

// The reference points into the map and stays valid until that entry is erased or the map goes
// away.
RepoState& UiState::repo_state_mut(const std::filesystem::path& path) { return repos[path]; }

bool UiState::operator==(const UiState& o) const {
  // Two set paths are compared by components; otherwise the states match only if neither has one.
  const bool same_unlisted = unlisted_repo && o.unlisted_repo ? same_components(*unlisted_repo, *o.unlisted_repo)
                                                              : unlisted_repo.has_value() == o.unlisted_repo.has_value();
  // A new field of UiState has to be added here by hand, or a change to it alone would compare as
  // no change.
  return active_profile == o.active_profile && same_path_values(open_repos, o.open_repos) &&
         same_path_values(clone_parents, o.clone_parents) && same_path_lists(loaded_repos, o.loaded_repos) &&
         same_unlisted && onboarded == o.onboarded && recent_commands == o.recent_commands &&
         graph_columns == o.graph_columns && layout_sizes == o.layout_sizes && layout_flags == o.layout_flags &&
         std::equal(repos.begin(), repos.end(), o.repos.begin(), o.repos.end(),
                    [](const auto& a, const auto& b) { return same_components(a.first, b.first) && a.second == b.second; });
}

}  // namespace zorv_store::store
