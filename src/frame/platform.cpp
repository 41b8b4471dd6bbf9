/*
 * Words a desktop failure in two ways, as a readable sentence and as a dump naming its kind.
 */
#include "frame/platform.h"

namespace frame {

std::string DesktopError::message() const {
  switch (kind) {
    case Kind::NoSessionBus:
      return "the desktop cannot be reached: no D-Bus session bus (" + what + ")";
    case Kind::NoPortal:
      return "the desktop offers no " + what + " portal";
    case Kind::Failed:
      return "the desktop portal failed: " + what;
  }
  return what;
}

std::string DesktopError::debug() const {
  // Indexed by the value of kind, so the names must keep the enum's order.
  const char* names[] = {"NoSessionBus", "NoPortal", "Failed"};
  return std::string("DesktopError::") + names[static_cast<size_t>(kind)] + " { what: \"" + what + "\" }";
}

}  // namespace frame
