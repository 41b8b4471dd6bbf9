/*
 * Decides, before SDL's video starts, whether a start on Wayland would run into a missing seat.
 * The environment shows which driver comes first, and only if that is Wayland is the compositor
 * asked, over a short connection that lists its globals. A seatless answer leads either to the X11
 * hint or to an error text for the caller. SDL reads the hint when its video starts, so this check
 * has to come first.
 */
#include "frame/sdl/wayland.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zorv_base/log.h"

namespace frame::sdl {

namespace {

// The few pieces of the client library's interface that the question needs, declared here
// since the library is loaded only for it.
struct WlProxy;
struct WlInterface;
using Connect = WlProxy* (*)(const char*);
using Disconnect = void (*)(WlProxy*);
using Roundtrip = int (*)(WlProxy*);
using MarshalFlags = WlProxy* (*)(WlProxy*, uint32_t, const WlInterface*, uint32_t, uint32_t, ...);
using AddListener = int (*)(WlProxy*, void (**)(void), void*);
using GetVersion = uint32_t (*)(WlProxy*);
using Destroy = void (*)(WlProxy*);

constexpr uint32_t kGetRegistry = 1;  // wl_display.get_registry

// The library calls these by position, so they must stay in the order of wl_registry's events:
// global, then global_remove.
struct RegistryListener {
  void (*global)(void* data, WlProxy* registry, uint32_t name, const char* interface, uint32_t version);
  void (*global_remove)(void* data, WlProxy* registry, uint32_t name);
};

// `data` is the bool registered by wayland_has_seat. It is only ever set to true, so globals that
// follow the seat cannot undo it.
void on_global(void* data, WlProxy*, uint32_t, const char* interface, uint32_t) {
  if (interface && std::strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
}
void on_global_remove(void*, WlProxy*, uint32_t) {}

}  // namespace

bool wayland_first(const char* video_driver, const char* wayland_display) {
  if (video_driver && *video_driver) {
    std::string_view drivers(video_driver);
    // Without a comma, find gives npos and the whole string is compared: "wayland,x11" yields
    // "wayland", while "waylandx" does not match.
    return drivers.substr(0, drivers.find(',')) == "wayland";
  }
  return wayland_display && *wayland_display;
}

std::optional<bool> wayland_has_seat() {
  void* lib = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  auto connect = reinterpret_cast<Connect>(::dlsym(lib, "wl_display_connect"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "wl_display_disconnect"));
  auto roundtrip = reinterpret_cast<Roundtrip>(::dlsym(lib, "wl_display_roundtrip"));
  auto marshal = reinterpret_cast<MarshalFlags>(::dlsym(lib, "wl_proxy_marshal_flags"));
  auto add_listener = reinterpret_cast<AddListener>(::dlsym(lib, "wl_proxy_add_listener"));
  auto version = reinterpret_cast<GetVersion>(::dlsym(lib, "wl_proxy_get_version"));
  auto destroy = reinterpret_cast<Destroy>(::dlsym(lib, "wl_proxy_destroy"));
  auto registry_interface = static_cast<const WlInterface*>(::dlsym(lib, "wl_registry_interface"));
  std::optional<bool> answer;
  // One missing symbol leaves the answer empty, the same as a compositor that cannot be reached.
  if (connect && disconnect && roundtrip && marshal && add_listener && version && destroy && registry_interface) {
    if (WlProxy* display = connect(nullptr)) {
      if (WlProxy* registry = marshal(display, kGetRegistry, registry_interface, version(display), 0, nullptr)) {
        static const RegistryListener listener{on_global, on_global_remove};
        bool seat = false;
        add_listener(registry, reinterpret_cast<void (**)(void)>(const_cast<RegistryListener*>(&listener)), &seat);
        // The globals arrive during this roundtrip, so the listener must already be in place. A
        // negative result is a connection error, and `seat` then proves nothing.
        if (roundtrip(display) >= 0) answer = seat;
        destroy(registry);
      }
      disconnect(display);
    }
  }
  ::dlclose(lib);
  return answer;
}

std::optional<std::string> avoid_seatless_wayland() {
  if (!wayland_first(std::getenv("SDL_VIDEODRIVER"), std::getenv("WAYLAND_DISPLAY"))) return std::nullopt;
  // No answer counts as a seat, so only a definite false changes how SDL starts.
  if (wayland_has_seat().value_or(true)) return std::nullopt;
  const char* x_display = std::getenv("DISPLAY");
  if (x_display && *x_display) {
    ZORV_WARN("frame::sdl", "the Wayland compositor offers no seat, so the window opens on X11");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return std::nullopt;
  }
  return "the Wayland compositor offers no seat (no keyboard, pointer or touch), and SDL cannot start without one";
}

}  // namespace frame::sdl
