#pragma once

// Runs the built program as a user would, for end-to-end tests: on an X server of the test's
// own (Xvfb), with a home and XDG folders of its own, driven with real input (xdotool) and
// checked through the element tree it dumps after each frame and the pixels of its window.
//
// Writing a test:
//
//   #include "e2e/harness.h"
//   #include "testing/git_repo.h"
//   using namespace zorv_testing::e2e;
//
//   TEST(Palette, RunsTheDarkTheme) {
//     zorv_testing::GitRepo repo;                          // a fixture made with git
//     repo.commit_file("a.txt", "one\n", "First");
//     Desktop desk;                                        // Xvfb, HOME and XDG folders
//     zorv_testing::write_file(desk.config_dir() / "keymap.toml", "");  // what the program reads
//     Zorv app = desk.start({repo.path().string()});       // window_ms printed, window drawn
//     app.key("ctrl+k");                                   // xdotool key names, space-separated
//     app.wait_for_element("palette/command:0");           // ids; "a/b": b somewhere inside a
//     app.type("theme: dark");
//     Text row = app.wait_for_text("Theme: dark");         // texts with bounds and visible part
//     app.click(row);                                      // or app.key("Return")
//     app.wait_until_gone("palette");
//     app.wait_for_pixel({5, 5}, dark_background);         // pixels of the window
//     Tree t = app.tree();                                 // the last frame: ids, bounds, texts,
//     EXPECT_EQ(t.title, "Lorvandel");                     // focus path, title
//     EXPECT_EQ(app.close(), 0);                           // as the close button does
//     EXPECT_EQ(repo.out({"status", "--short"}), "");      // and the repository afterwards
//   }
//
// Desk options give a private session bus with the fake portal (desk.portal() answers the
// file chooser and records what the program opened); start options add environment variables
// or leave the window wait out for runs that end by themselves.
//
// Every wait polls a condition against a deadline sized for the sanitizer build (no fixed
// sleeps); when it runs out it ends the test with an exception that tells what was awaited
// and shows the last tree. A program that exits while awaited fails the wait at once. When a test fails, the program's log is
// printed and a screenshot is kept beside the test's output (the path is printed). Everything
// started is stopped by its process id, also when the test fails. A second `start` on the same
// Desktop (after the first program ended) sees the files the first one wrote: a restart.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/screen.h"
#include "e2e/tree.h"
#include "testing/fake_portal.h"
#include "testing/services.h"
#include "testing/temp_dir.h"

namespace zorv_testing::e2e {

using Env = std::vector<std::pair<std::string, std::string>>;

// How long a wait may take before it fails; generous, since the program runs with sanitizers
// on a shared machine. Scaled by ZORV_E2E_TIMEOUT_SCALE when set.
std::chrono::milliseconds wait_limit();

// The built program (under ZORV_BINARY_DIR, which CTest sets).
std::filesystem::path program_path();

struct DesktopOptions {
  int screen_width = 1600;
  int screen_height = 1000;
  // A private session bus with the fake portal on it; otherwise the program has no bus.
  bool portal = false;
  FakePortal::Config portal_config;
  // A Wayland session: a compositor (Weston's X11 backend, in kiosk mode: one fullscreen
  // window) in a window of this size on the X server, which takes the input and shows its
  // pixels; the program runs on it without DISPLAY. Weston's headless backend has no seat,
  // without which SDL 2.26 crashes as it starts, so it is not used.
  bool wayland = false;
  // Off: Weston's headless backend, a compositor without a seat (and without a window here).
  bool wayland_seat = true;
  int wayland_width = 1280;
  int wayland_height = 800;
};

struct StartOptions {
  Env env;                              // added to (or replacing) the program's environment
  std::string window_size = "1280x800";  // ZORV_WINDOW_SIZE; empty leaves it unset
  std::filesystem::path cwd;            // the home folder when empty
  // Wait for the "zorv-bench window_ms=" line, the window and a first tree, and give the
  // window the keyboard. Off for runs that end by themselves (--bench, start failures).
  bool wait_for_window = true;
  // Write the element tree (ZORV_TEST_DUMP).
  bool dump_tree = true;
};

class Zorv;

class Desktop {
 public:
  explicit Desktop(DesktopOptions options = {});
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path config_home() const { return home_ / ".config"; }
  std::filesystem::path state_home() const { return home_ / ".local/state"; }
  // The program's own folders under them.
  std::filesystem::path config_dir() const { return config_home() / "lorvandel"; }
  std::filesystem::path state_dir() const { return state_home() / "lorvandel"; }
  // The fake portal (null unless asked for).
  FakePortal* portal() const { return portal_.get(); }
  // The environment every program on this desktop gets (HOME, XDG_*, DISPLAY or
  // WAYLAND_DISPLAY, the bus, GL), and what it must not have.
  Env environment() const;
  std::vector<std::string> unset_variables() const;
  bool wayland() const { return compositor_ > 0; }

  // Starts the program with `args` after its name.
  Zorv start(std::vector<std::string> args = {}, StartOptions options = {});

  // Runs xdotool with these arguments on this desktop; fails the test when it fails.
  void xdotool(std::vector<std::string> args) const;
  XConnection& x() const { return *x_; }

 private:
  friend class Zorv;
  // Moves the pointer to the screen's bottom right pixel, outside every window.
  void park_pointer() const;
  // Moves the pointer to `to` and waits until it is there; nothing when it is there already.
  void move_pointer(Point to) const;
  TempDir root_{"zorv-e2e"};
  std::filesystem::path home_;
  ServerProcess xvfb_;
  std::string display_;
  std::optional<DbusSession> bus_;
  std::unique_ptr<FakePortal> portal_;
  std::unique_ptr<XConnection> x_;
  pid_t compositor_ = -1;
  Point corner_;  // the screen's bottom right pixel
  std::string wayland_display_;
  int runs_ = 0;
};

// One run of the program.
class Zorv {
 public:
  Zorv(Zorv&& o) noexcept;
  Zorv& operator=(Zorv&&) = delete;
  // Stops the program when it still runs; after a failed test shows its log and keeps a
  // screenshot.
  ~Zorv();

  pid_t pid() const { return pid_; }
  unsigned long window() const { return window_; }
  // What the program wrote so far.
  std::string output() const;
  std::string log() const;
  std::vector<std::string> output_lines() const;
  // The value of the "zorv-bench <key>=" line, when printed.
  std::optional<double> bench(std::string_view key) const;
  double wait_for_bench(std::string_view key);
  // Waits until the log holds `text`.
  void wait_for_log(std::string_view text);

  // ---- The element tree
  // The latest tree the program wrote.
  Tree tree();
  // Waits until `done` holds for a tree the program wrote (the latest one first); returns it.
  Tree wait_for(const std::function<bool(const Tree&)>& done, std::string_view what);
  // Waits for a tree newer than `seen`: the program drew something that changed it.
  Tree wait_for_change(const Tree& seen);
  Element wait_for_element(std::string_view path);
  void wait_until_gone(std::string_view path);
  Text wait_for_text(std::string_view text);
  void wait_for_title(std::string_view title);
  void wait_for_focus(std::string_view id);

  // ---- Input (window coordinates; xdotool with --sync where it has it)
  // Key names as xdotool knows them, several separated by spaces: "ctrl+k", "Escape Return".
  void key(std::string_view keys);
  void type(std::string_view text);
  void move(Point at);
  void click(Point at, int button = 1);
  void double_click(Point at, int button = 1);
  void click(const Element& element, int button = 1) { click(element.bounds.center(), button); }
  void click(const Text& text, int button = 1) { click(text.visible.center(), button); }
  // Clicks the text of a text field and waits until the field it sits in has the focus, so
  // that the keys that follow are typed into it.
  void click_into(const Text& text);
  // Presses at `from`, moves in steps to `to` and releases there.
  void drag(Point from, Point to, int button = 1);
  // Wheel clicks at `at`: positive scrolls down (button 5), negative up (button 4).
  void wheel(Point at, int clicks);
  // Scrolls the element at `scroller` down a notch at a time, each awaited so that no scroll
  // is still under way at the end, until `text` inside it is whole on screen; returns it.
  Text scroll_to_text(std::string_view scroller, std::string_view text);
  // Opens the palette, types `title` and runs the first row once it is that command.
  void run_from_palette(std::string_view title);
  // Mouse buttons 8 and 9: back and forward.
  void back() { click_here(8); }
  void forward() { click_here(9); }

  // ---- Pixels
  Image screenshot();
  // Saves a screenshot as <test>-<name>.png among the kept failure files, to look at; the path.
  std::filesystem::path keep_screenshot(std::string_view name);
  // Waits until the pixel at `at` is near `color`; returns the last screenshot taken.
  Image wait_for_pixel(Point at, Rgb color);

  // ---- Ending
  bool running();
  // Asks the window to close, as its close button does, and waits for the exit status. In a
  // Wayland session no window manager's button reaches it: the window's close key does.
  int close();
  // Waits for the program to end by itself; the exit status (128 + signal when killed).
  int wait_exit();
  // The same for a run that takes long by design (a benchmark): `limit` instead of wait_limit().
  int wait_exit(std::chrono::milliseconds limit);
  // Ends it now (SIGTERM, then SIGKILL).
  void stop();

 private:
  friend class Desktop;
  Zorv(const Desktop& desk, std::filesystem::path dir) : desk_(&desk), dir_(std::move(dir)) {}
  void launch(const std::vector<std::string>& args, const StartOptions& options);
  void await_window();
  bool poll_exit();
  void click_here(int button);
  void pointer_to(Point at);
  // Polls `check` until it holds or the deadline passes; fails the test with `what`.
  bool poll(const std::function<bool()>& check, std::chrono::milliseconds limit);
  [[noreturn]] void fail(std::string_view what);
  std::optional<Tree> read_tree();
  std::string read(const char* name) const;

  const Desktop* desk_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  unsigned long window_ = 0;
  bool dumps_tree_ = true;
  std::optional<Tree> last_tree_;
  std::optional<std::pair<long, long>> last_stamp_;  // of the tree file read last
};

// The processes whose working folder lies in `folder` (a git the program started there, the
// hooks and filters it runs).
std::vector<pid_t> processes_within(const std::filesystem::path& folder);
// Alive and not only a zombie waiting for its reaper.
bool process_alive(pid_t pid);

}  // namespace zorv_testing::e2e
