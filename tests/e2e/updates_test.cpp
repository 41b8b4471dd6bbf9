// "Check for Updates" in a build that does not run from an application bundle: from the
// palette and by its key it only says that updates aren't available; the feed (a listening
// socket of the test's own) is never asked and updates.toml is never written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "e2e/small_repo.h"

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

}  // namespace
