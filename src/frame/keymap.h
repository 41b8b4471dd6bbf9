#pragma once

// Key contexts, context predicates, key bindings and the keymap.
//
// Elements declare key contexts ("ZorvTextField", or several words and key=value pairs). A
// binding applies while its predicate holds for the contexts on the path from the window's
// root to the focused element; the binding whose predicate matches nearest to the focused
// element wins, and among equally near ones the one installed later. A binding without a
// predicate applies everywhere, behind every binding with one.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/action.h"
#include "frame/keystroke.h"
#include "frame/shared_string.h"

namespace frame {

struct KeyContextError {
  std::string text;
  std::string reason;
  std::string message() const { return "\"" + text + "\" is not a key context: " + reason; }
  std::string debug() const { return "KeyContextError { text: \"" + text + "\", reason: \"" + reason + "\" }"; }
};

// The context one element declares: identifiers and key=value pairs (at most four).
class KeyContext {
 public:
  static constexpr size_t kMaxEntries = 4;

  KeyContext() = default;
  // One identifier.
  KeyContext(SharedString identifier) { add(std::move(identifier)); }  // NOLINT: a name is a context
  template <size_t N>
  KeyContext(const char (&identifier)[N]) : KeyContext(SharedString(identifier)) {}  // NOLINT
  // "Editor mode=full": words separated by spaces.
  static std::expected<KeyContext, KeyContextError> parse(std::string_view text);

  void add(SharedString identifier);
  void set(SharedString key, SharedString value);
  bool contains(std::string_view identifier) const;
  std::optional<std::string_view> value(std::string_view key) const;
  bool empty() const { return count_ == 0; }

 private:
  struct Entry {
    SharedString key;
    SharedString value;
    bool has_value = false;
  };
  std::array<Entry, kMaxEntries> entries_;
  uint8_t count_ = 0;
};

// "Editor", "!Editor", "Editor && mode == full", "Pane > Editor", "(a || b) && !c".
class KeyContextPredicate {
 public:
  static std::expected<KeyContextPredicate, KeyContextError> parse(std::string_view text);
  // Evaluated at the last context of `stack` (the stack runs from the root inwards).
  bool eval(std::span<const KeyContext> stack) const;

 private:
  struct Node {
    enum class Kind : uint8_t { Identifier, Equal, NotEqual, Not, And, Or, Child };
    Kind kind;
    std::string a;
    std::string b;
    int left = -1;
    int right = -1;
  };
  bool eval_node(int node, std::span<const KeyContext> stack) const;
  friend class PredicateParser;
  std::vector<Node> nodes_;
  int root_ = -1;
};

struct KeyBindingError {
  std::string message_text;
  std::string message() const { return message_text; }
  std::string debug() const { return "KeyBindingError { \"" + message_text + "\" }"; }
};

class KeyBinding {
 public:
  KeyBinding(std::vector<Keystroke> keystrokes, Action action,
             std::shared_ptr<const KeyContextPredicate> predicate = nullptr);
  // Parses the keystroke text and the optional context predicate.
  static std::expected<KeyBinding, KeyBindingError> create(std::string_view keystrokes, Action action,
                                                           std::optional<std::string_view> context = std::nullopt);

  std::span<const Keystroke> keystrokes() const { return keystrokes_; }
  const Action& action() const { return action_; }
  const KeyContextPredicate* predicate() const { return predicate_.get(); }

  // The depth (number of contexts from the root) at which the predicate holds nearest to
  // the focus; -1 for a binding without predicate, nothing when it does not hold.
  std::optional<int> match_depth(std::span<const KeyContext> stack) const;

 private:
  std::vector<Keystroke> keystrokes_;
  Action action_;
  std::shared_ptr<const KeyContextPredicate> predicate_;
};

class Keymap {
 public:
  void add(std::vector<KeyBinding> bindings);
  void clear() { bindings_.clear(); }
  std::span<const KeyBinding> bindings() const { return bindings_; }

  struct Match {
    // Bindings whose keystrokes equal the input, best first.
    std::vector<const KeyBinding*> exact;
    // Whether a longer binding begins with the input.
    bool pending = false;
  };
  Match match(std::span<const Keystroke> input, std::span<const KeyContext> stack) const;

 private:
  std::vector<KeyBinding> bindings_;
};

}  // namespace frame
