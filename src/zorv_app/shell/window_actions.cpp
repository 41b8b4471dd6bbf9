#include "zorv_app/shell/window_actions.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zorv_app::shell {

const frame::ActionType& action_type_named(std::string_view name) {
  for (const auto* r = frame::ActionRegistration::head(); r; r = r->next()) {
    if (r->type()->name == name) return *r->type();
  }
  // Kept for the life of the process, like the declared types.
  struct Made {
    std::string name;
    frame::ActionType type;
  };
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Made>, std::less<>> made;
  std::lock_guard guard(lock);
  auto it = made.find(name);
  if (it == made.end()) {
    std::string key(name);
    auto m = std::make_unique<Made>(Made{key, {}});
    m->type = frame::ActionType{m->name, {}};
    it = made.emplace(std::move(key), std::move(m)).first;
  }
  return it->second->type;
}

}  // namespace zorv_app::shell
