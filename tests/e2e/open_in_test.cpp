// Opening the shown repository in other programs, in the running program: stand-in editor and
// terminal on a test PATH, listed by the General pane and started with their arguments in the
// repository's folder; a command typed with {path}; the file manager through the portal; a
// command that is not there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/recording_app.h"
#include "e2e/small_repo.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

// Replaces the General pane's editor input, now showing `shown`, with `command` and saves it
// with Enter.
void set_editor(Zorv& app, const fs::path& settings, const std::string& shown, const std::string& command) {
  app.key("ctrl+comma");
  app.click(app.wait_for_text(shown));
  app.wait_for([](const Tree& x) { return x.has_focus("settings-general"); }, "the editor input focused");
  app.key("ctrl+a");
  app.type(command);
  app.key("Return");
  std::string saved = "editor = \"" + command + "\"";
  for (auto deadline = std::chrono::steady_clock::now() + wait_limit(); std::chrono::steady_clock::now() < deadline;) {
    if (fs::exists(settings) && zorv_testing::read_file(settings).find(saved) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_THAT(zorv_testing::read_file(settings), HasSubstr(saved));
  app.key("Escape");
  app.wait_until_gone("settings-page");
  app.wait_for_element("commits/commit:0");
  // The keys that follow go where the focus is once the page has handed it back.
  app.wait_for_focus("graph");
}

TEST(OpenIn, StandInsOnThePathTheGeneralPaneATypedCommandThePortalAndAMissingCommand) {
  SmallRepo fixture;
  const std::string repo = fixture.repo.path().string();
  zorv_testing::TempDir bin("open-in-bin");
  for (const char* name : {"code", "kitty", "edit-here"}) recording_app(bin.path(), name);
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  StartOptions start;
  start.env = {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}};
  Zorv app = desk.start({repo}, start);
  app.wait_for_element("commits/commit:0");

  // The General pane lists what it found on the PATH.
  app.key("ctrl+comma");
  Tree t = app.wait_for(
      [](const Tree& x) { return x.find("settings-general/Editor-code") && x.find("settings-general/Terminal-kitty"); },
      "the installed editor and terminal");
  EXPECT_NE(t.text("Visual Studio Code", t.find("Editor-code")), nullptr);
  EXPECT_NE(t.text("kitty", t.find("Terminal-kitty")), nullptr);
  EXPECT_EQ(t.find("settings-general/Editor-kitty"), nullptr);
  app.keep_screenshot("general");
  app.key("Escape");
  app.wait_until_gone("settings-page");
  app.wait_for_element("commits/commit:0");
  app.wait_for_focus("graph");

  // The first known editor and terminal found, in the repository's folder.
  app.key("ctrl+shift+e");
  EXPECT_EQ(wait_for_file(bin.path() / "code.log"), "cwd=" + repo + "\narg=" + repo + "\n");
  app.key("ctrl+shift+t");
  EXPECT_EQ(wait_for_file(bin.path() / "kitty.log"), "cwd=" + repo + "\narg=--directory\narg=" + repo + "\n");

  // A typed command gets the folder where it says {path}.
  fs::path settings = desk.config_dir() / "settings.toml";
  set_editor(app, settings, "The first one found, e.g. zed", "edit-here --at={path} -n");
  app.key("ctrl+shift+e");
  EXPECT_EQ(wait_for_file(bin.path() / "edit-here.log"), "cwd=" + repo + "\narg=--at=" + repo + "\narg=-n\n");

  // The file manager goes through the portal.
  app.key("ctrl+shift+r");
  app.wait_for(
      [&](const Tree&) {
        for (const auto& call : desk.portal()->calls()) {
          if (call == "OpenURI.OpenDirectory " + repo) return true;
        }
        return false;
      },
      "the portal asked to show the repository");

  // A command that is not on the PATH is reported.
  set_editor(app, settings, "edit-here --at={path} -n", "no-such-editor");
  app.key("ctrl+shift+e");
  std::string failure = "Could not open " + fixture.repo.path().filename().string() +
                        ": The command no-such-editor was not found";
  app.wait_for([&](const Tree& x) { return x.text_containing(failure) != nullptr; }, failure);
  app.keep_screenshot("failure");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
