#pragma once

// Actions: named requests without data (`graph::SelectNext`) that key bindings, menus and
// buttons hand to the framework and that listeners on elements, on a window's root or on the
// application carry out. Every action type is declared once with FRAME_ACTION, which
// registers it before main() runs; the App builds its registry from those registrations.
// An action value is a pointer to its type's declaration: making, copying and comparing one
// allocates nothing.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace frame {

struct ActionType {
  std::string_view name;         // "graph::SelectNext"
  std::string_view description;  // one sentence, or empty
};

class Action {
 public:
  Action() = default;
  explicit Action(const ActionType& type) : type_(&type) {}

  const ActionType* type() const { return type_; }
  std::string_view name() const { return type_ ? type_->name : std::string_view(); }
  explicit operator bool() const { return type_ != nullptr; }
  template <class A>
  bool is() const {
    return type_ == &A::action_type();
  }
  friend bool operator==(const Action& a, const Action& b) { return a.type_ == b.type_; }

 private:
  const ActionType* type_ = nullptr;
};

// One node of the process-wide list of declared actions (pushed with a compare-and-swap).
class ActionRegistration {
 public:
  explicit ActionRegistration(const ActionType& type);
  const ActionType* type() const { return type_; }
  const ActionRegistration* next() const { return next_; }
  static const ActionRegistration* head();

 private:
  const ActionType* type_;
  ActionRegistration* next_ = nullptr;
};

class ActionRegistry {
 public:
  // Reads every registration; a name declared twice stops the program.
  ActionRegistry();

  // The action of that name; the argument a binding or a caller gives is not used.
  std::optional<Action> build(std::string_view name) const;
  std::span<const std::string_view> names() const { return names_; }
  std::string_view description(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, const ActionType*> by_name_;
  std::vector<std::string_view> names_;
};

}  // namespace frame

// Declares the action `ns::Name` in the current namespace, with an optional description.
#define FRAME_ACTION(ns, Name, ...)                                                          \
  struct Name {                                                                              \
    static const ::frame::ActionType& action_type() {                                        \
      static const ::frame::ActionType type{#ns "::" #Name, "" __VA_ARGS__};                 \
      return type;                                                                           \
    }                                                                                        \
    operator ::frame::Action() const { return ::frame::Action(action_type()); } /* NOLINT */ \
  };                                                                                         \
  inline const ::frame::ActionRegistration Name##_action_registration{Name::action_type()}
