/*
 * Builds the headless application that benchmarks draw in, and names and fills scratch folders for
 * them. Setup goes shaper, application, fonts, theme, and a failed shaper or font registration
 * prints its reason and gives null.
 */
#include "kit_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace bench {

std::unique_ptr<KitApp> kit_app(std::string_view name, size_t background_threads) {
  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  if (!shaper) {
    std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), shaper.error().message().c_str());
    return nullptr;
  }
  auto kit = std::unique_ptr<KitApp>(new KitApp{
      std::move(*shaper), frame::headless::TestApp(frame::App::Options{background_threads, zorv_ui::assets()})});
  // The platform gets a bare pointer, so ownership stays with the KitApp, whose members are
  // destroyed in reverse order: application first, shaper last.
  kit->t.platform().set_text_system(kit->shaper.get());
  if (auto fonts = zorv_ui::register_fonts(kit->app()); !fonts) {
    std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), fonts.error().message().c_str());
    return nullptr;
  }
  kit->app().set_global(zorv_ui::theme::Theme(false, false));
  return kit;
}

std::filesystem::path scratch_folder(std::string_view name) {
  return std::filesystem::temp_directory_path() /
         ("zorv-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
}

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace bench
