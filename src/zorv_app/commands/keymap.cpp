/*
 * Turns key texts into bindings and keeps the framework's bindings in step with the user's file.
 * At start-up load_file reads the file, and install builds a Keymap from it and makes it the
 * application global. Later, reload puts a new Keymap in its place when the stored text changes,
 * while set_command_keys edits the global and queues a save. A change takes effect through
 * bind_all, which reads the global, so the global has to be up to date before that call.
 */
#include "zorv_app/commands/keymap.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "frame/app.h"
#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/init.h"

namespace zorv_app::commands {

namespace {

constexpr std::string_view kTarget = "zorv_app::keymap";

// White space is found by decoded character, so separators of several bytes work too. Runs of it
// give no empty pieces: " a  b " gives "a" and "b". The pieces are views into the text and must
// not outlive it.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    auto ch = zorv_base::decode_utf8(text, pos);
    if (zorv_base::is_white_space(ch.code)) {
      if (pos > start) pieces.push_back(text.substr(start, pos - start));
      start = pos + ch.size;
    }
    pos += ch.size;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace

std::optional<KeySequence> parse_sequence(std::string_view text) {
  KeySequence sequence;
  for (auto piece : split_white_space(text)) {
    auto keystroke = frame::Keystroke::parse(piece);
    // One bad piece rejects the whole text, so a shorter sequence than the one written is never
    // bound.
    if (!keystroke) return std::nullopt;
    sequence.keystrokes.push_back(std::move(*keystroke));
  }
  if (sequence.keystrokes.empty()) return std::nullopt;
  sequence.text = std::string(text);
  return sequence;
}

std::vector<KeySequence> parse_defaults(const Command& command) {
  std::vector<KeySequence> out;
  for (auto text : command.default_keys()) {
    if (auto parsed = parse_sequence(text)) out.push_back(std::move(*parsed));
  }
  return out;
}

std::string keystroke_text(const frame::Keystroke& keystroke) {
  std::string out;
  const auto& m = keystroke.modifiers;
  if (m.control) out += "Ctrl+";
  if (m.alt) out += "Alt+";
  if (m.shift) out += "Shift+";
  if (m.platform) out += "Super+";
  if (m.function) out += "Fn+";
  static constexpr std::pair<std::string_view, std::string_view> kShown[] = {
      {"up", "↑"},       {"down", "↓"},      {"left", "←"},     {"right", "→"},  {"enter", "↩"},
      {"tab", "⇥"},      {"backspace", "⌫"}, {"delete", "⌦"},   {"escape", "Esc"}, {"space", "Space"},
      {"home", "Home"},  {"end", "End"},     {"pageup", "PgUp"}, {"pagedown", "PgDn"},
  };
  for (auto [name, shown] : kShown) {
    if (keystroke.key == name) return out + std::string(shown);
  }
  // Only ASCII letters are raised, so "f5" shows as "F5" and the bytes of other characters pass
  // unchanged.
  for (char c : keystroke.key) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

std::string sequence_text(const KeySequence& sequence) {
  std::string out;
  for (size_t i = 0; i < sequence.keystrokes.size(); ++i) {
    if (i) out += ' ';
    out += keystroke_text(sequence.keystrokes[i]);
  }
  return out;
}

KeymapLoad load_file(const zorv_store::store::Dirs* dirs) {
  KeymapLoad load;
  if (!dirs) return load;
  // Set before the file is read, so that even after an error install knows where to save.
  load.dirs = *dirs;
  auto file = zorv_store::store::load_keymap(*dirs);
  if (file) {
    load.document = std::move(*file);
  } else {
    ZORV_WARN(kTarget, "the keymap file could not be used", zorv_base::log::display("error", file.error()));
    load.error = file.error().message();
  }
  return load;
}

Keymap Keymap::build(KeymapFile document) {
  Keymap keymap;
  // The defaults come first, and an override then replaces its command's whole list. An empty list
  // therefore leaves the command without keys.
  for (const auto& command : all_commands()) keymap.bindings_[command.id] = parse_defaults(command);
  for (auto& [id, texts] : document.overrides()) {
    const Command* command = command_by_id(id);
    if (!command) {
      keymap.errors_.push_back(fmt::format("There is no command \"{}\".", id));
      continue;
    }
    std::vector<KeySequence> list;
    bool all_parse = true;
    for (const auto& text : texts) {
      auto parsed = parse_sequence(text);
      if (!parsed) {
        all_parse = false;
        break;
      }
      list.push_back(std::move(*parsed));
    }
    // One text that does not parse drops the whole override, and the command keeps its defaults.
    if (!all_parse) {
      keymap.errors_.push_back(fmt::format("A shortcut of \"{}\" is not one: {}.", id, joined(texts, ", ")));
      continue;
    }
    // Keyed by the table's id, not the document's: the map holds only a view, which needs text
    // that outlives it.
    keymap.bindings_[command->id] = std::move(list);
  }
  // Moved only after the loop has read the overrides. The document is kept whole, with the
  // overrides refused above.
  keymap.document_ = std::move(document);
  return keymap;
}

void Keymap::install(KeymapLoad load, const zorv_git::RepoWorkers& workers, frame::App& app) {
  Keymap keymap = build(std::move(load.document));
  // The file's error goes before those build found, and holds back saving so that the file is not
  // overwritten.
  if (load.error) {
    keymap.errors_.insert(keymap.errors_.begin(), std::move(*load.error));
    keymap.saving_held_ = true;
  }
  // Without folders there is no save target, and edits change only the running program.
  if (load.dirs) {
    keymap.save_target_ =
        SaveTarget{workers, std::move(*load.dirs), std::make_shared<zorv_store::store::KeymapSaveState>(), 0};
  }
  app.set_global(std::move(keymap));
  bind_all(app);
}

void Keymap::reload(std::shared_ptr<const std::string> text, frame::App& app) {
  Keymap* current = app.try_global<Keymap>();
  if (!current || !text) return;
  // The same pointer means the same text, which spares comparing the contents.
  if (current->last_store_text_ &&
      (current->last_store_text_ == text || *current->last_store_text_ == *text)) {
    return;
  }
  // A text equal to the document in memory, such as one this process saved, needs no rebuild.
  bool ours = current->document_.text() == *text;
  // Remembered before parsing, so that a text that does not parse is not parsed again when it is
  // next handed over unchanged.
  current->last_store_text_ = text;
  if (ours) return;
  auto parsed = KeymapFile::parse(*text);
  if (!parsed) {
    // Only the errors and the hold change here; the bindings in force stay.
    current->errors_ = {fmt::format("keymap.toml is not valid: {}", parsed.error())};
    current->saving_held_ = true;
    return;
  }
  // A newly built Keymap does not hold back saving, so a valid file ends the hold. Edits made in
  // memory meanwhile give way to the file.
  Keymap next = build(std::move(*parsed));
  // The target moves over with its generation and save state, so that numbering goes on instead of
  // starting again at 0.
  next.save_target_ = std::move(current->save_target_);
  next.last_store_text_ = std::move(text);
  // The global that current points to is replaced here, so whatever is still needed from it has to
  // be moved out first.
  app.set_global(std::move(next));
  bind_all(app);
}

// An empty list is not null: it is a command in the table that has no keys.
const std::vector<KeySequence>* Keymap::bindings_of(std::string_view id) const {
  auto it = bindings_.find(id);
  return it == bindings_.end() ? nullptr : &it->second;
}

std::optional<frame::KeyBinding> make_binding(const Command& command, const KeySequence& sequence) {
  std::shared_ptr<const frame::KeyContextPredicate> predicate;
  // A command without a context gets a null predicate; one whose context does not parse gets no
  // binding.
  if (command.context) {
    auto parsed = frame::KeyContextPredicate::parse(*command.context);
    if (!parsed) return std::nullopt;
    predicate = std::make_shared<const frame::KeyContextPredicate>(std::move(*parsed));
  }
  if (sequence.keystrokes.empty()) return std::nullopt;
  return frame::KeyBinding(sequence.keystrokes, command.make_action(), std::move(predicate));
}

void bind_all(frame::App& app) {
  app.clear_key_bindings();
  zorv_ui::bind_kit_keys(app);
  const Keymap* keymap = app.try_global<Keymap>();
  std::vector<frame::KeyBinding> bindings;
  for (const auto& command : all_commands()) {
    const std::vector<KeySequence>* list = keymap ? keymap->bindings_of(command.id) : nullptr;
    // Declared outside the if, because list may point to it through the loop below.
    std::vector<KeySequence> defaults;
    if (!keymap) {
      defaults = parse_defaults(command);
      list = &defaults;
    }
    if (!list) continue;
    for (const auto& sequence : *list) {
      if (auto binding = make_binding(command, sequence)) bindings.push_back(std::move(*binding));
    }
  }
  app.bind_keys(std::move(bindings));
}

std::optional<std::string> shortcut_text(std::string_view id, frame::App& app) {
  if (const Keymap* keymap = app.try_global<Keymap>()) {
    const auto* list = keymap->bindings_of(id);
    // An empty list gives no hint rather than the default, which is no longer bound.
    if (!list || list->empty()) return std::nullopt;
    return sequence_text(list->front());
  }
  const Command* command = command_by_id(id);
  if (!command) return std::nullopt;
  auto defaults = parse_defaults(*command);
  if (defaults.empty()) return std::nullopt;
  return sequence_text(defaults.front());
}

void set_command_keys(std::string_view id, std::optional<std::vector<KeySequence>> keys, frame::App& app) {
  const Command* command = command_by_id(id);
  if (!command) return;
  if (!app.has_global<Keymap>()) app.set_global(Keymap::build(KeymapFile()));
  Keymap& keymap = app.global<Keymap>();
  auto defaults = parse_defaults(*command);
  // Keys equal to the defaults are stored as no override. Equality goes by keystrokes, so another
  // spelling of the same keys counts as equal, but another order of the sequences does not.
  if (keys && *keys == defaults) keys.reset();
  if (keys) {
    // The texts are collected before the sequences are moved into the bindings.
    std::vector<std::string> texts;
    for (const auto& sequence : *keys) texts.push_back(sequence.text);
    keymap.document_.set_command_keys(command->id, texts);
    keymap.bindings_[command->id] = std::move(*keys);
  } else {
    keymap.document_.remove_command(command->id);
    keymap.bindings_[command->id] = std::move(defaults);
  }
  // While keymap.toml does not parse, writing the document would replace what the user wrote
  // by hand: changes stay in memory until a reload finds the file valid again.
  if (keymap.saving_held_ && keymap.save_target_) {
    // The line is added once, however many edits are made during the hold.
    if (std::find(keymap.errors_.begin(), keymap.errors_.end(), kSavingHeld) == keymap.errors_.end()) {
      keymap.errors_.emplace_back(kSavingHeld);
    }
  } else if (auto& target = keymap.save_target_) {
    // Each edit gets a higher number than the one before, which tells its document from those of
    // jobs queued earlier.
    ++target->generation;
    zorv_store::store::KeymapSaveJob job{keymap.document_, target->dirs, target->saved, target->generation};
    target->workers.send([job = std::move(job)]() mutable { job.run(); });
  }
  bind_all(app);
}

}  // namespace zorv_app::commands
