#pragma once

// What the views' benchmarks share: a headless application drawing with the real shaper over
// only the kit's fonts (no system fonts, so the figures do not depend on the machine) and the
// light theme, and scratch repositories made with git.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"

namespace bench {

struct KitApp {
  std::unique_ptr<frame::fonts::TextSystem> shaper;  // outlives the application
  frame::headless::TestApp t;
  frame::App& app() { return t.app(); }
};

// The application, or none when the fonts could not be loaded (the reason is printed after
// "`name`: ").
std::unique_ptr<KitApp> kit_app(std::string_view name, size_t background_threads = 1);

// A folder of this process under the temporary folder, "zorv-bench-`name`-<pid>" (not made).
std::filesystem::path scratch_folder(std::string_view name);

// Runs a shell command line; whether it exited with status 0.
bool sh(const std::string& command);

}  // namespace bench
