/*
 * Gathers action declarations in a lock-free linked list as their registration objects are
 * constructed, then indexes them by name. The registry walks the list once, in its constructor, so
 * an action registered after that is not found by build.
 */
#include "frame/action.h"

#include <fmt/format.h>

#include "zorv_base/panic.h"

namespace frame {

namespace {
// Constant-initialized, so it is already null when registrations in other source files are
// constructed.
std::atomic<ActionRegistration*> g_head{nullptr};
}

ActionRegistration::ActionRegistration(const ActionType& type) : type_(&type) {
  ActionRegistration* head = g_head.load(std::memory_order_relaxed);
  do {
    next_ = head;
  } while (!g_head.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
}

const ActionRegistration* ActionRegistration::head() { return g_head.load(std::memory_order_acquire); }

ActionRegistry::ActionRegistry() {
  for (const ActionRegistration* r = ActionRegistration::head(); r; r = r->next()) {
    const ActionType* type = r->type();
    auto [it, inserted] = by_name_.emplace(type->name, type);
    if (!inserted) {
      // The same declaration met again is harmless and adds no second name.
      if (it->second == type) continue;
      zorv_base::panic(fmt::format("the action {} is declared twice", type->name));
    }
    names_.push_back(type->name);
  }
}

std::optional<Action> ActionRegistry::build(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return Action(*it->second);
}

std::string_view ActionRegistry::description(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? std::string_view() : it->second->description;
}

}  // namespace frame
