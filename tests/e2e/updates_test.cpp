// "Check for Updates" in a build that does not run from an application bundle: from the
// palette and by its key it only says that updates aren't available; the feed (a listening
// socket of the test's own) is never asked and updates.toml is never written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "e2e/small_repo.h"
#include "testing/temp_dir.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;

// A socket on 127.0.0.1 that listens and never answers; it tells whether anyone connected.
class SilentFeed {
 public:
  SilentFeed() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no socket for the feed";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentFeed() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }
  bool asked() const {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(Updates, ACheckSaysThatThisBuildDoesNotUpdateItself) {
  SmallRepo f;
  SilentFeed feed;
  Desktop desk;
  StartOptions options;
  options.env = {{"ZORV_UPDATE_FEED", feed.url()}};
  Zorv app = desk.start({f.repo.path().string()}, options);
  app.wait_for_text("Add the program");

  auto answered = [&] {
    app.wait_for_text("Updates aren't available for this build");
    app.wait_for_text("Only an installed Lorvandel updates itself.");
    app.key("Return");
    app.wait_for([](const Tree& t) { return !t.text("Updates aren't available for this build"); }, "the prompt closed");
  };
  app.run_from_palette("Check for Updates");
  answered();
  app.key("ctrl+alt+shift+u");
  answered();

  EXPECT_FALSE(feed.asked()) << "the feed saw no request";
  EXPECT_FALSE(std::filesystem::exists(desk.state_dir() / "updates.toml"));
  EXPECT_EQ(app.close(), 0);
}

Rgb rgb_of(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// The prompt is drawn in the window's theme: its card and its highlighted answer take the
// theme's colours in high contrast and in the dark theme, and follow a change of theme while
// the prompt shows.
TEST(Updates, ThePromptFollowsTheWindowsTheme) {
  SmallRepo f;
  SilentFeed feed;
  Desktop desk;
  const std::filesystem::path settings = desk.config_dir() / "settings.toml";
  zorv_testing::write_file(settings, "[appearance]\ntheme = \"light\"\nhigh_contrast = true\n");
  StartOptions options;
  options.env = {{"ZORV_UPDATE_FEED", feed.url()}};
  Zorv app = desk.start({f.repo.path().string()}, options);
  app.wait_for_text("Add the program");
  app.run_from_palette("Check for Updates");
  app.wait_for_text("Updates aren't available for this build");
  const Element card = app.wait_for_element("prompt-card");
  const Element ok = app.wait_for_element("prompt-answer:0");
  // Inside the card's padding, and inside the answer clear of its label.
  const Point on_card{card.bounds.x + 8, card.bounds.y + 8};
  const Point on_ok{ok.bounds.x + 4, ok.bounds.center().y};
  const Point on_border{card.bounds.x, card.bounds.center().y};
  struct Look {
    const char* name;
    bool dark, high_contrast;
    const char* settings;
  };
  for (const Look& look : {Look{"light-high-contrast", false, true, nullptr},
                           Look{"dark", true, false, "[appearance]\ntheme = \"dark\"\n"},
                           Look{"dark-high-contrast", true, true, "[appearance]\ntheme = \"dark\"\nhigh_contrast = true\n"}}) {
    SCOPED_TRACE(look.name);
    if (look.settings) zorv_testing::write_file(settings, look.settings);
    const zorv_ui::theme::Theme theme(look.dark, look.high_contrast);
    app.wait_for_pixel(on_card, rgb_of(theme.elevated));
    app.wait_for_pixel(on_ok, rgb_of(theme.inverse[0]));
    // The card's border: all that tells high contrast from the plain dark theme here.
    app.wait_for_pixel(on_border, rgb_of(zorv_ui::theme::over(theme.overlay_border, theme.elevated)));
    app.keep_screenshot(std::string("prompt-") + look.name);
  }
  app.key("Return");
  app.wait_for([](const Tree& t) { return !t.text("Updates aren't available for this build"); }, "the prompt closed");
  EXPECT_EQ(app.close(), 0);
}

}  // namespace
