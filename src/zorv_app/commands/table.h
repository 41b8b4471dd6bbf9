#pragma once

// The command table: every command a user can bind to keys, in a fixed order. Key bindings,
// the palette's command rows and the keymap editor's rows are all built from it.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "frame/action.h"

namespace zorv_app::commands {

enum class CommandGroup : uint8_t { Repository = 0, Branch, Commit, Changes, OpenIn, View, Settings, App };

// "Repository", "Branch", "Commit", "Changes", "Open in", "View", "Settings", "App".
std::string_view group_name(CommandGroup group);

struct Command {
  // The key context every binding of the command is limited to; none: bindings apply
  // everywhere. The description ("the graph") is present exactly when the context is.
  std::optional<std::string_view> context;
  std::optional<std::string_view> context_description;
  std::string_view id;  // "repo.fetch": the key in keymap.toml and in the recent commands
  std::string_view title;
  std::array<std::string_view, 2> default_key_texts;
  uint8_t default_key_count = 0;
  frame::Action (*make_action)() = nullptr;
  CommandGroup group = CommandGroup::View;
  uint8_t palette = 0;  // 1: the palette offers the command

  std::span<const std::string_view> default_keys() const {
    return std::span<const std::string_view>(default_key_texts.data(), default_key_count);
  }
};

// Every command, in table order.
std::span<const Command> all_commands();

// The first command whose id equals `id` byte for byte.
const Command* command_by_id(std::string_view id);

}  // namespace zorv_app::commands
