#pragma once

// The key bindings of the running program: the command table's default keys with the user's
// keymap.toml laid over them, kept in the Keymap application global, installed into the
// framework, changed one command at a time by the keymap editor and saved in the background.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/fwd.h"
#include "frame/keymap.h"
#include "frame/keystroke.h"
#include "zorv_app/commands/table.h"
#include "zorv_git/workers.h"
#include "zorv_store/store/dirs.h"
#include "zorv_store/store/keymap.h"

namespace zorv_app::commands {

using zorv_store::store::KeymapFile;

// One binding: the text as written (kept, and written back, unchanged) and its keystrokes.
// Sequences are equal when their keystrokes are; the texts do not count.
struct KeySequence {
  std::string text;
  std::vector<frame::Keystroke> keystrokes;  // never empty

  friend bool operator==(const KeySequence& a, const KeySequence& b) { return a.keystrokes == b.keystrokes; }
};

// Pieces separated by Unicode white space, each a keystroke; none for a blank text or a piece
// that is no keystroke.
std::optional<KeySequence> parse_sequence(std::string_view text);
// The command's default keys that parse, in table order.
std::vector<KeySequence> parse_defaults(const Command& command);
// "Ctrl+Shift+F", "Alt+↑", "Esc".
std::string keystroke_text(const frame::Keystroke& keystroke);
// The keystrokes' display texts joined by one space.
std::string sequence_text(const KeySequence& sequence);

// What start-up reads of keymap.toml before the framework runs.
struct KeymapLoad {
  KeymapFile document;
  std::optional<std::string> error;
  std::optional<zorv_store::store::Dirs> dirs;
};

// Reads keymap.toml from the configuration folder; without folders an empty document.
KeymapLoad load_file(const zorv_store::store::Dirs* dirs);

// The keymap editor's line while edits cannot be saved.
inline constexpr std::string_view kSavingHeld =
    "Changes apply until Lorvandel quits but are not saved while keymap.toml is not valid.";

// Where edits are saved: jobs on the repository workers; the newest document wins.
struct SaveTarget {
  zorv_git::RepoWorkers workers;
  zorv_store::store::Dirs dirs;
  std::shared_ptr<zorv_store::store::KeymapSaveState> saved;
  uint64_t generation = 0;
};

class Keymap {
 public:
  // The bindings of the command table with the document's overrides.
  static Keymap build(KeymapFile document);
  // Builds from the start-up load, sets the global and binds every key.
  static void install(KeymapLoad load, const zorv_git::RepoWorkers& workers, frame::App& app);
  // The store's keymap.toml text after a snapshot: rebuilds when it differs from what this
  // process last saw or wrote.
  static void reload(std::shared_ptr<const std::string> text, frame::App& app);

  // The sequences bound to a command; null for an id that is not in the table.
  const std::vector<KeySequence>* bindings_of(std::string_view id) const;
  const KeymapFile& document() const { return document_; }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::optional<SaveTarget>& save_target() const { return save_target_; }
  // keymap.toml did not parse at start-up or at the last reload: edits are not saved.
  bool saving_held() const { return saving_held_; }

 private:
  friend void set_command_keys(std::string_view id, std::optional<std::vector<KeySequence>> keys, frame::App& app);

  std::unordered_map<std::string_view, std::vector<KeySequence>> bindings_;
  KeymapFile document_;
  std::vector<std::string> errors_;
  std::optional<SaveTarget> save_target_;
  std::shared_ptr<const std::string> last_store_text_;
  bool saving_held_ = false;  // keymap.toml did not parse: edits are not written over it
};

// Replaces every key binding: the kit's first, then every command's in table order.
void bind_all(frame::App& app);
// The framework binding of one sequence of a command; none when the framework rejects it.
std::optional<frame::KeyBinding> make_binding(const Command& command, const KeySequence& sequence);
// The key hint of a command: its first binding (its first default before the global exists).
std::optional<std::string> shortcut_text(std::string_view id, frame::App& app);
// The keymap editor's change of one command: a list (possibly empty) or none for the defaults.
// Applied to the bindings at once and saved in the background.
void set_command_keys(std::string_view id, std::optional<std::vector<KeySequence>> keys, frame::App& app);

}  // namespace zorv_app::commands
