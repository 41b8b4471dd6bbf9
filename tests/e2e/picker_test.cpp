// The repository picker in the running program: Ctrl+O over the window, the filter, the arrows
// and Enter switching the shown repository, Escape giving the keyboard back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

Rgb rgb(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// Repositories with the names given, one commit each, in one folder.
struct NamedRepos {
  zorv_testing::TempDir root{"picker-repos"};
  explicit NamedRepos(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      auto made = zorv_testing::sh("git init -q " + name + " && cd " + name +
                                       " && git -c user.name=T -c user.email=t@example.com commit -q --allow-empty -m First",
                                   root.path());
      EXPECT_TRUE(made.ok()) << made.err;
    }
  }
  fs::path path(std::string_view name) const { return root.path() / name; }
};

void write_profile(const Desktop& desk, const NamedRepos& repos, const std::vector<std::string>& names) {
  std::string text = "name = \"Personal\"\n";
  for (const auto& name : names) text += "\n[[repos]]\npath = \"" + repos.path(name).string() + "\"\n";
  zorv_testing::write_file(desk.config_dir() / "profiles" / "personal.toml", text);
}

// The names the picker lists, top to bottom.
std::vector<std::string> listed(const Tree& t) {
  std::vector<std::string> names;
  for (const Element* row : t.find_all("picker-repos/repo:*")) {
    // The tile's initial comes first, then the name.
    auto texts = t.texts_in(*row);
    names.push_back(texts.size() > 1 ? texts[1]->text : "");
  }
  return names;
}

// Opens the picker and waits until its surface stands at its full size and has faded in.
Tree open_picker(Zorv& app, bool dark, bool from_palette = false) {
  if (from_palette) {
    app.run_from_palette("Switch repository…");
  } else {
    app.key("ctrl+o");
  }
  Tree t = app.wait_for(
      [](const Tree& x) {
        const Element* surface = x.find("repo-picker");
        return surface && x.find("repo-picker/picker-repos/repo:0") && x.find("repo-picker/clone") &&
               x.has_focus("repo-picker");
      },
      "the picker with its rows and the keyboard");
  const Element* surface = t.find("repo-picker");
  app.wait_for_pixel({surface->bounds.x + 3, surface->bounds.center().y}, rgb(zorv_ui::theme::Theme(dark, false).elevated));
  return app.tree();
}

TEST(Picker, FilterArrowsAndEnterSwitchTheRepositoryAndEscapeGivesTheKeyboardBack) {
  NamedRepos repos({"alpha", "beta", "gamma"});
  Desktop desk;
  write_profile(desk, repos, {"alpha", "beta", "gamma"});
  Zorv app = desk.start();
  app.wait_for_title("alpha");
  app.wait_for_element("commits/commit:0");
  std::optional<std::string> before = app.tree().focused;

  Tree t = open_picker(app, false);
  const Element* surface = t.find("repo-picker");
  EXPECT_EQ(surface->bounds.width, 320) << t.describe();
  // Switcher, filter row, three 32 px rows, the add and clone entries: nothing collapsed.
  const Element* list = t.find("repo-picker/picker-repos");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->bounds.height, 3 * 32);
  EXPECT_TRUE(surface->bounds.contains(t.find("repo-picker/clone")->bounds));
  EXPECT_EQ(listed(t), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_NE(t.text("Find a repository", surface), nullptr);
  EXPECT_NE(t.text("Add repository…", surface), nullptr);
  app.keep_screenshot("light");

  // The filter narrows the list; Enter opens the best match.
  app.type("gam");
  app.wait_for([](const Tree& x) { return listed(x) == std::vector<std::string>{"gamma"}; }, "only gamma listed");
  app.key("Return");
  app.wait_for_title("gamma");
  app.wait_until_gone("repo-picker");

  // Now alpha was shown before gamma and is highlighted; Down moves on to beta.
  open_picker(app, false);
  app.key("Down Return");
  app.wait_for_title("beta");
  app.wait_until_gone("repo-picker");

  // From the palette; Escape closes it and the keyboard goes back where it was.
  app.wait_for_element("commits/commit:0");
  before = app.wait_for([](const Tree& x) { return x.focused.has_value(); }, "a focused pane").focused;
  open_picker(app, false, true);
  app.key("Escape");
  app.wait_until_gone("repo-picker");
  Tree after = app.wait_for([&](const Tree& x) { return x.focused == before; }, "the keyboard back on " + *before);
  EXPECT_EQ(after.title, "beta");

  // In the dark theme too.
  app.run_from_palette("Theme: dark");
  app.wait_until_gone("palette");
  open_picker(app, true);
  app.keep_screenshot("dark");
  app.key("Escape");
  app.wait_until_gone("repo-picker");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
