#pragma once

// A desktop portal of the test's own on a private session bus (see DbusSession): it owns the
// portal's name, offers the interfaces its configuration asks for (settings with the colour
// scheme, the file chooser, opening addresses and folders) and records every call it takes.
// The file chooser is answered by the test, either when it asks (answer_chooser) or from a
// queue of answers set up in advance (queue_chooser_answer).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace zorv_testing {

class FakePortal {
 public:
  struct Config {
    bool settings = true;
    bool read_one = true;  // older portals offer only Read, wrapping the value twice
    uint32_t scheme = 0;
    bool file_chooser = true;
    bool open_uri = true;
    bool silent = false;  // takes calls and never answers
  };

  FakePortal(const std::string& address, Config config);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // The desktop switches its colour scheme (0: no preference, 1: dark, 2: light).
  void set_scheme(uint32_t scheme);
  // Answers the last file chooser request (response 0 chose `uris`, 1 cancelled, 2 failed).
  void answer_chooser(uint32_t response, const std::vector<std::string>& uris);
  // The next file chooser request that arrives is answered at once with these paths; an
  // empty list cancels it. Answers queue up in order.
  void queue_chooser_answer(std::vector<std::string> paths);
  // The portal leaves the bus.
  void vanish();

  // Waits until the portal has taken `n` calls.
  bool wait_for_calls(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // "Settings.ReadOne", "FileChooser.OpenFile", "OpenURI.OpenURI <uri>",
  // "OpenURI.OpenDirectory <path>", in the order they came.
  std::vector<std::string> calls();
  // The options of the last file chooser request, each printed as a GVariant.
  std::map<std::string, std::string> chooser_options();
  std::string last_request();

 private:
  void run(const std::string& address);
  static void method_call(GDBusConnection*, const char* sender, const char*, const char* interface,
                          const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* data);
  void record(std::string call);

  Config config_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> chooser_options_;
  std::string request_;
  std::deque<std::vector<std::string>> queued_answers_;
  std::vector<GDBusMethodInvocation*> held_;
};

}  // namespace zorv_testing
