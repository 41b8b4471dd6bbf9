/*
 * Loads, edits and saves keymap.toml as a TOML document. Edits go through KeymapFile, which splits
 * a command id into table and key and changes just that entry. Saving parses the file on disk
 * first and refuses to replace one it cannot read. KeymapSaveJob adds an order on top: under a
 * shared lock, generations keep an older copy from overwriting a newer one.
 */
#include "zorv_store/store/keymap.h"

#include "zorv_base/log.h"
#include "zorv_store/store/files.h"

namespace zorv_store::store {

namespace {

struct CommandId {
  std::string table;
  std::string key;
};

// Only the first dot separates: "a.b.c" gives table "a" and key "b.c". An id without a dot gives
// none, and the editing methods then do nothing.
std::optional<CommandId> split(std::string_view id) {
  size_t dot = id.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return CommandId{std::string(id.substr(0, dot)), std::string(id.substr(dot + 1))};
}

// No keys at all give "[]", an explicit unbinding, which differs from leaving the command out.
std::string keys_value(const std::vector<std::string>& keys) {
  if (keys.size() == 1) return toml_doc::quote(keys[0]);
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_doc::quote(keys[i]);
  }
  return out + "]";
}

// keymap.toml as a document: missing is empty.
std::expected<KeymapFile, StoreError> read_keymap(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) {
    // Only a missing file counts as empty. Treating other read errors that way would let
    // save_keymap replace a file it could not see.
    if (text.error() == std::errc::no_such_file_or_directory) return KeymapFile();
    return std::unexpected(StoreError::io(path, "read", text.error()));
  }
  auto file = KeymapFile::parse(std::move(*text));
  if (!file) return std::unexpected(StoreError::InvalidKeymap{path, file.error()});
  return std::move(*file);
}

}  // namespace

std::expected<KeymapFile, std::string> KeymapFile::parse(std::string text) {
  auto doc = toml_doc::Document::parse(std::move(text));
  if (!doc) return std::unexpected(doc.error().message());
  return KeymapFile(std::move(*doc));
}

std::vector<std::pair<std::string, std::vector<std::string>>> KeymapFile::overrides() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const std::string& name : doc_.keys({})) {
    const toml::node* node = doc_.table().get(name);
    const toml::table* table = node != nullptr ? node->as_table() : nullptr;
    // Top-level values outside a table cannot form a "table.key" id, so they are passed over.
    if (table == nullptr) continue;
    for (const std::string& key : doc_.keys({name})) {
      const toml::node* value = table->get(key);
      std::vector<std::string> keys;
      if (value == nullptr) continue;
      if (value->is_string()) {
        keys.push_back(value->as_string()->get());
      } else if (const toml::array* array = value->as_array()) {
        // is_homogeneous is false for an empty array, so the second test is what keeps `[]` as an
        // override with no keys. A mixed array is skipped whole, which also makes as_string()
        // below non-null.
        if (!array->is_homogeneous(toml::node_type::string) && !array->empty()) continue;
        for (const toml::node& k : *array) keys.push_back(k.as_string()->get());
      } else {
        continue;
      }
      out.emplace_back(name + "." + key, std::move(keys));
    }
  }
  return out;
}

void KeymapFile::set_command_keys(std::string_view id, const std::vector<std::string>& keys) {
  auto command = split(id);
  if (!command) return;
  // Comes before the table is added, so that the header stands at the top of a new file.
  if (doc_.is_blank()) doc_.replace_text(std::string(kKeymapHeader));
  toml_doc::Path table{command->table};
  toml_doc::ItemKind kind = doc_.kind_of(table);
  if (kind == toml_doc::ItemKind::Absent) {
    doc_.append_table(table);
  } else if (kind != toml_doc::ItemKind::Table) {
    // The name is already taken by something other than a table; the document stays as it is.
    return;
  }
  doc_.set_value(table, command->key, keys_value(keys));
}

void KeymapFile::remove_command(std::string_view id) {
  auto command = split(id);
  if (!command) return;
  toml_doc::Path table{command->table};
  if (doc_.kind_of(table) != toml_doc::ItemKind::Table) return;
  // The table goes only if this call removed a key from it, so one that was already empty stays.
  if (doc_.remove_key(table, command->key) && doc_.keys(table).empty()) doc_.remove_table(table);
}

std::expected<KeymapFile, StoreError> load_keymap(const Dirs& dirs) { return read_keymap(dirs.keymap_path()); }

std::expected<void, StoreError> save_keymap(const Dirs& dirs, const KeymapFile& file) {
  std::filesystem::path path = dirs.keymap_path();
  // The parsed content is dropped and not merged: passing the check means that file.text()
  // replaces everything on disk.
  if (auto on_disk = read_keymap(path); !on_disk) return std::unexpected(on_disk.error());
  return write(path, file.text());
}

void KeymapSaveJob::run() {
  std::lock_guard guard(state->lock);
  // If generation 3 was written first, a late job 2 stops here. As `saved` starts at 0,
  // generations have to start at 1 to be written.
  if (state->saved >= generation) return;
  auto saved = save_keymap(dirs, file);
  if (!saved) {
    ZORV_WARN("zorv_store::store", "the keymap could not be saved", zorv_base::log::display("error", saved.error()));
    // `saved` keeps its value after a failure, so a job still waiting can write its own copy.
    return;
  }
  state->saved = generation;
}

}  // namespace zorv_store::store
