#pragma once

// The desktop's portals over the D-Bus session bus (GIO): the light or dark colour scheme of
// the settings portal, followed as it changes; the file chooser for files and folders; opening
// an address and showing a file in the file manager. Every call runs on a thread of its own
// ("frame-portal") and answers through a one-shot slot. Where the desktop offers no portal the
// answer is a DesktopError, and a portal that stops answering fails the call after a timeout;
// a chooser whose portal goes away answers as if cancelled.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/executor.h"
#include "frame/platform.h"

namespace frame::desktop {

class Portal {
 public:
  struct Options {
    // The bus to talk on (a private one in tests); the session bus when not given.
    std::optional<std::string> bus_address;
    // How long a portal call may take before it fails.
    std::chrono::milliseconds call_timeout{10000};
    // How long start() waits for the colour scheme.
    std::chrono::milliseconds first_read_timeout{1000};
  };

  // Connects and reads the colour scheme (waiting for it at most first_read_timeout), then
  // calls `appearance_changed` on the portal's thread whenever the desktop changes it.
  static std::unique_ptr<Portal> start(Options options, std::function<void(WindowAppearance)> appearance_changed);
  ~Portal();
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  // Light until the desktop says otherwise.
  WindowAppearance appearance() const;
  OneshotReceiver<DesktopResult> open_uri(std::string uri);
  // Opens the folder holding `path` in the file manager, with `path` picked out.
  OneshotReceiver<DesktopResult> open_directory(std::string path);
  OneshotReceiver<PathPromptResult> choose_paths(PathPromptOptions options);

  struct State;

 private:
  Portal() = default;
  std::shared_ptr<State> state_;
};

// The appearance of a colour-scheme value of the settings portal (0: no preference, 1: dark,
// 2: light).
WindowAppearance appearance_of_color_scheme(uint32_t value);

}  // namespace frame::desktop
