#pragma once

// keymap.toml: the user's changes to the default key bindings. The document is edited, never
// regenerated, so everything written by hand survives every edit.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_store/store/dirs.h"
#include "zorv_store/store/error.h"
#include "zorv_store/toml_doc/document.h"

namespace zorv_store::store {

// The comment a new keymap file starts with.
inline constexpr std::string_view kKeymapHeader =
    "# Your changes to the default shortcuts. A command that is not listed here\n"
    "# keeps its default; an empty list unbinds it. The keymap editor lists every\n"
    "# command and writes this file, and keeps what you write by hand.\n";

class KeymapFile {
 public:
  KeymapFile() = default;
  // The document, or the reader's message.
  static std::expected<KeymapFile, std::string> parse(std::string text);

  // (command id, keystrokes) for every string or array of strings in a table, in document order.
  std::vector<std::pair<std::string, std::vector<std::string>>> overrides() const;
  // Binds a command ("table.key", split at the first dot) to exactly these keystrokes: one
  // becomes a string, any other number an array.
  void set_command_keys(std::string_view id, const std::vector<std::string>& keys);
  // Back to the default keys; a table left empty goes too.
  void remove_command(std::string_view id);

  const std::string& text() const { return doc_.text(); }

 private:
  explicit KeymapFile(toml_doc::Document doc) : doc_(std::move(doc)) {}
  toml_doc::Document doc_;
};

// keymap.toml of the configuration folder: missing is an empty document; unreadable is the
// "read" error; not TOML is the invalid-keymap error.
std::expected<KeymapFile, StoreError> load_keymap(const Dirs& dirs);

// Writes the document to keymap.toml, durably. A file on disk that cannot be read or is not
// valid TOML is left alone (the same errors as load_keymap), so a hand edit in progress is
// never overwritten.
std::expected<void, StoreError> save_keymap(const Dirs& dirs, const KeymapFile& file);

// Shared by every save job: the generation of the last keymap.toml written.
struct KeymapSaveState {
  std::mutex lock;
  uint64_t saved = 0;
};

// Writes one edit's copy of the document unless a newer edit was written already. Jobs run
// one at a time under the state's lock.
struct KeymapSaveJob {
  KeymapFile file;
  Dirs dirs;
  std::shared_ptr<KeymapSaveState> state;
  uint64_t generation = 0;

  void run();
};

}  // namespace zorv_store::store
