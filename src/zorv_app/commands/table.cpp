/*
 * Builds the command table at compile time from commands.def. Macros turn each entry of that list
 * into a Row, which is either a command or a change of key context. kCommands then folds the rows
 * into a flat array in which each command carries the context set last above it. The lookups below
 * read this one static array, so the pointers and spans they return stay valid for the whole run.
 */
#include "zorv_app/commands/table.h"

#include <array>

#include "zorv_app/commands/actions.h"

namespace zorv_app::commands {

namespace {

// Gives each action type a plain function pointer with one shared signature, which a constexpr
// Command can hold.
template <class A>
frame::Action make() {
  return A{};
}

// Unscoped, so that its values convert to the uint8_t in Command::palette.
enum Offer : uint8_t { KeysOnly = 0, InPalette = 1 };

// A row of commands.def: a command, or the key context of the commands after it.
struct Row {
  bool sets_context = false;
  Command command;
};

constexpr Row context_row(std::optional<std::string_view> context, std::optional<std::string_view> description) {
  Row row{true, {}};
  row.command.context = context;
  row.command.context_description = description;
  return row;
}

constexpr Row command_row(std::string_view id, std::string_view title, std::initializer_list<std::string_view> keys,
                          frame::Action (*make_action)(), CommandGroup group, Offer offer) {
  Row row{false, {}};
  Command& c = row.command;
  c.id = id;
  c.title = title;
  // default_key_texts has room for two keys. A third would index past the array during constant
  // evaluation, which stops the build.
  for (auto key : keys) c.default_key_texts[c.default_key_count++] = key;
  c.make_action = make_action;
  c.group = group;
  c.palette = offer;
  return row;
}

// Strips the parentheses around a key list. The list is passed as one macro argument, such as
// ("up", "k"), because its bare commas would split it.
#define ZORV_KEYS(...) __VA_ARGS__
#define ZORV_CONTEXT(context, description) context_row(context, description),
#define ZORV_NO_CONTEXT() context_row(std::nullopt, std::nullopt),
#define ZORV_COMMAND_AGAIN(ns, Name, id, title, keys, group, offer) \
  command_row(id, title, {ZORV_KEYS keys}, make<ns::Name>, CommandGroup::group, offer),
#define ZORV_COMMAND(ns, Name, id, title, keys, group, offer, description) \
  ZORV_COMMAND_AGAIN(ns, Name, id, title, keys, group, offer)
// Expands to nothing: these entries add no row to the table.
#define ZORV_ACTION(ns, Name, description)
constexpr Row kRows[] = {
#include "zorv_app/commands/commands.def"
};
#undef ZORV_KEYS
#undef ZORV_CONTEXT
#undef ZORV_NO_CONTEXT
#undef ZORV_COMMAND_AGAIN
#undef ZORV_COMMAND
#undef ZORV_ACTION

constexpr size_t count_commands() {
  size_t n = 0;
  for (const auto& row : kRows) n += row.sets_context ? 0 : 1;
  return n;
}

// The rows' commands, each with the context set last above it.
constexpr auto kCommands = [] {
  std::array<Command, count_commands()> all{};
  Command context;
  size_t i = 0;
  for (const auto& row : kRows) {
    if (row.sets_context) {
      // A context row adds no command. One from ZORV_NO_CONTEXT carries no values and so ends the
      // context before it.
      context = row.command;
      continue;
    }
    all[i] = row.command;
    all[i].context = context.context;
    all[i].context_description = context.context_description;
    ++i;
  }
  return all;
}();

// Indexed by the value of CommandGroup, so the names must stay in the order of that enum.
constexpr std::array<std::string_view, 8> kGroupNames = {"Repository", "Branch", "Commit",   "Changes",
                                                         "Open in",    "View",   "Settings", "App"};

}  // namespace

std::string_view group_name(CommandGroup group) { return kGroupNames[static_cast<uint8_t>(group)]; }

std::span<const Command> all_commands() { return kCommands; }

const Command* command_by_id(std::string_view id) {
  for (const auto& c : kCommands) {
    if (c.id.size() == id.size() && c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace zorv_app::commands
