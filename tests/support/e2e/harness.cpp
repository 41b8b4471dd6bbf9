#include "e2e/harness.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace zorv_testing::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A child process of the test, in a process group of its own so that what it starts can be
// ended with it.
struct Spawned {
  pid_t pid = -1;
};

Spawned spawn(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd, const fs::path& out,
              const fs::path& err, const std::vector<std::string>& unset = {}) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  vars.erase("WAYLAND_DISPLAY");
  for (const auto& [k, v] : env) vars[k] = v;
  for (const auto& k : unset) vars.erase(k);
  std::vector<std::string> flat;
  for (const auto& [k, v] : vars) flat.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& kv : flat) envp.push_back(kv.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::string out_path = out.string(), err_path = err.string(), dir = cwd.string();

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    ::setpgid(0, 0);
    // A test process that dies takes the program with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    int null = ::open("/dev/null", O_RDONLY);
    int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (null < 0 || o < 0 || e < 0) _exit(126);
    ::dup2(null, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(126);
    ::execve(cargs[0], cargs.data(), envp.data());
    _exit(127);
  }
  ::setpgid(pid, pid);  // both sides set it, whichever runs first
  return {pid};
}

// The exit status of a child that ended (128 + signal when killed), or nothing yet.
std::optional<int> reap(pid_t pid, bool block) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a child and its process group: asked first, then forced.
int end_process(pid_t pid) {
  if (auto s = reap(pid, false)) {
    ::kill(-pid, SIGKILL);
    return *s;
  }
  ::kill(pid, SIGTERM);
  auto until = Clock::now() + 5s;
  while (Clock::now() < until) {
    if (auto s = reap(pid, false)) {
      ::kill(-pid, SIGKILL);
      return *s;
    }
    ::poll(nullptr, 0, 10);
  }
  ::kill(-pid, SIGKILL);
  return reap(pid, true).value_or(-1);
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string tail_lines(const std::string& text, size_t lines) {
  size_t at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;
  for (size_t n = 0; n < lines; ++n) {
    size_t nl = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
  }
  return text.substr(at + 1);
}

std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "outside-a-test";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// Where a failed test leaves its screenshot and tree.
fs::path artifacts_dir() {
  if (const char* dir = std::getenv("ZORV_E2E_ARTIFACTS"); dir && *dir) return dir;
  if (const char* bin = std::getenv("ZORV_BINARY_DIR"); bin && *bin) return fs::path(bin) / "e2e-failures";
  return fs::temp_directory_path() / "zorv-e2e-failures";
}

// Runs a short tool (xdotool) to its end, ending it by its id when it takes too long.
void run_tool(const std::vector<std::string>& argv, const Env& env, const fs::path& dir) {
  fs::path out = dir / "tool.out", err = dir / "tool.err";
  std::vector<std::string> args = argv;
  Spawned s = spawn(args, env, {}, out, err);
  auto until = Clock::now() + wait_limit();
  std::optional<int> status;
  while (!(status = reap(s.pid, false))) {
    if (Clock::now() > until) {
      end_process(s.pid);
      throw std::runtime_error(fmt::format("{} did not finish: {}", argv[1], fmt::join(argv, " ")));
    }
    ::poll(nullptr, 0, 2);
  }
  if (*status != 0) {
    throw std::runtime_error(
        fmt::format("{} failed ({}): {}\n{}", argv[1], *status, fmt::join(argv, " "), read_whole(err)));
  }
}

std::string number(double v) { return std::to_string(static_cast<long>(std::lround(v))); }

}  // namespace

std::chrono::milliseconds wait_limit() {
  double scale = 1;
  if (const char* s = std::getenv("ZORV_E2E_TIMEOUT_SCALE"); s && *s) scale = std::max(0.1, std::atof(s));
  return std::chrono::milliseconds(static_cast<long>(30000 * scale));
}

fs::path program_path() {
  const char* bin = std::getenv("ZORV_BINARY_DIR");
  if (!bin || !*bin) throw std::runtime_error("ZORV_BINARY_DIR is not set (run the tests through ctest)");
  fs::path p = fs::path(bin) / "src/zorv/zorv";
  if (!fs::exists(p)) throw std::runtime_error("the program is not built: " + p.string());
  return p;
}

// ---- Desktop

Desktop::Desktop(DesktopOptions options) {
  home_ = root_.path() / "home";
  corner_ = {static_cast<double>(options.screen_width - 1), static_cast<double>(options.screen_height - 1)};
  for (const char* sub : {".config", ".local/state", ".cache", ".local/share", "run"}) {
    fs::create_directories(home_ / sub);
  }
  fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  // The same identity and git defaults as the rest of the tests.
  std::error_code ec;
  fs::copy_file(test_home() / ".gitconfig", home_ / ".gitconfig", ec);

  xvfb_ = ServerProcess::start({"Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                fmt::format("{}x{}x24", options.screen_width, options.screen_height), "-nolisten",
                                "tcp", "-noreset"});
  display_ = ":" + xvfb_.line();
  x_ = std::make_unique<XConnection>(display_);
  if (options.portal) {
    bus_.emplace();
    portal_ = std::make_unique<FakePortal>(bus_->address(), options.portal_config);
  }
  if (options.wayland) {
    // A focus-out on Weston's window takes the keyboard from the program it shows, and its X11
    // backend can miss the focus-in that follows: the program would never get the keyboard back.
    // So the window gets the focus once, before any program runs, as a focus-in alone: the
    // pointer is outside it from the start, so it never had the focus that follows the pointer.
    if (options.wayland_seat) park_pointer();
    wayland_display_ = "zorv-wayland";
    const fs::path socket = home_ / "run" / wayland_display_;
    const std::string backend = options.wayland_seat ? "--backend=x11-backend.so" : "--backend=headless-backend.so";
    Spawned weston = spawn({"/usr/bin/weston", backend, "--socket=" + wayland_display_,
                            "--shell=kiosk-shell.so", "--no-config", "--idle-time=0",
                            fmt::format("--width={}", options.wayland_width), fmt::format("--height={}", options.wayland_height)},
                           {{"DISPLAY", display_}, {"HOME", home_.string()}, {"XDG_RUNTIME_DIR", (home_ / "run").string()}},
                           home_, root_.path() / "weston.out", root_.path() / "weston.log");
    compositor_ = weston.pid;
    auto until = Clock::now() + wait_limit();
    while (!(fs::exists(socket) && (!options.wayland_seat || x_->window_named("Weston Compositor")))) {
      if (reap(compositor_, false) || Clock::now() > until) {
        std::string log = read_whole(root_.path() / "weston.log");
        end_process(std::exchange(compositor_, -1));
        throw std::runtime_error("the Wayland compositor did not start:\n" + tail_lines(log, 30));
      }
      ::poll(nullptr, 0, 10);
    }
    if (options.wayland_seat) {
      xdotool({"windowfocus", "--sync", std::to_string(*x_->window_named("Weston Compositor"))});
    }
  }
}

void Desktop::park_pointer() const { move_pointer(corner_); }

void Desktop::move_pointer(Point to) const {
  // xdotool's --sync waits for the pointer to move, so a move to where it is would hang (until
  // xdotool gives up, some 15 s later).
  if (auto now = x_->pointer_on_screen();
      now && std::lround(now->x) == std::lround(to.x) && std::lround(now->y) == std::lround(to.y)) {
    return;
  }
  xdotool({"mousemove", "--sync", number(to.x), number(to.y)});
}

Desktop::~Desktop() {
  // Before the X server it draws on.
  if (compositor_ > 0) end_process(compositor_);
}

Env Desktop::environment() const {
  // The software renderer's shaders are compiled once for the whole suite: compiling them
  // took seconds of every start of the sanitizer build. The cache lives in the build folder,
  // beside the program, so that no test's home has to outlast it.
  const char* bin = std::getenv("ZORV_BINARY_DIR");
  // No leak check of the program: it exits with worker threads still ending, and the leak
  // checker's tracer does not always survive stopping them (it crashes, and the run ends with
  // status 1). The unit tests check the same code for leaks.
  Env env = {
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"MESA_SHADER_CACHE_DISABLE", "false"},
      {"MESA_SHADER_CACHE_DIR", ((bin && *bin ? fs::path(bin) : root_.path()) / "e2e-shader-cache").string()},
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", config_home().string()},
      {"XDG_STATE_HOME", state_home().string()},
      {"XDG_CACHE_HOME", (home_ / ".cache").string()},
      {"XDG_DATA_HOME", (home_ / ".local/share").string()},
      {"XDG_RUNTIME_DIR", (home_ / "run").string()},
      {"DISPLAY", display_},
      {"SDL_VIDEODRIVER", "x11"},
      // Without a bus of the test's own the program must not find (or start) the user's.
      {"DBUS_SESSION_BUS_ADDRESS", bus_ ? bus_->address() : "unix:path=" + (root_.path() / "no-bus").string()},
      // llvmpipe starts a thread per core (CI has two, shared with other tests), and threads
      // still ending at exit have crashed the leak checker's tracer: it draws on the calling one.
      {"LP_NUM_THREADS", "0"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
  };
  if (wayland()) {
    env.erase(std::remove_if(env.begin(), env.end(), [](const auto& kv) { return kv.first == "DISPLAY"; }), env.end());
    for (auto& [k, v] : env) {
      if (k == "SDL_VIDEODRIVER") v = "wayland";
    }
    env.emplace_back("WAYLAND_DISPLAY", wayland_display_);
  }
  return env;
}

std::vector<std::string> Desktop::unset_variables() const {
  if (wayland()) return {"DISPLAY"};
  return {};
}

void Desktop::xdotool(std::vector<std::string> args) const {
  args.insert(args.begin(), "xdotool");
  args.insert(args.begin(), "/usr/bin/env");
  run_tool(args, {{"DISPLAY", display_}}, root_.path());
}

Zorv Desktop::start(std::vector<std::string> args, StartOptions options) {
  fs::path dir = root_.path() / fmt::format("run-{}", ++runs_);
  fs::create_directories(dir);
  Zorv app(*this, dir);
  app.launch(args, options);
  return app;
}

// ---- Zorv

Zorv::Zorv(Zorv&& o) noexcept
    : desk_(o.desk_),
      dir_(std::move(o.dir_)),
      pid_(std::exchange(o.pid_, -1)),
      status_(o.status_),
      window_(o.window_),
      dumps_tree_(o.dumps_tree_),
      last_tree_(std::move(o.last_tree_)),
      last_stamp_(o.last_stamp_) {}

Zorv::~Zorv() {
  if (pid_ <= 0) return;
  bool failing = ::testing::Test::HasFailure() || std::uncaught_exceptions() > 0;
  if (failing) {
    std::error_code ec;
    fs::path keep = artifacts_dir();
    fs::create_directories(keep, ec);
    std::string base = fmt::format("{}-{}", current_test_name(), dir_.filename().string());
    if (window_ && running()) {
      try {
        Image shot = screenshot();
        if (shot.save_png(keep / (base + ".png"))) std::cerr << "screenshot: " << (keep / (base + ".png")) << "\n";
      } catch (const std::exception&) {
      }
    }
    fs::copy_file(dir_ / "tree.json", keep / (base + ".json"), fs::copy_options::overwrite_existing, ec);
    std::cerr << "---- zorv standard output ----\n"
              << tail_lines(output(), 50) << "---- zorv log (standard error, last 200 lines) ----\n"
              << tail_lines(log(), 200) << "---- end of the zorv log ----\n";
  }
  if (!status_) status_ = end_process(pid_);
}

std::string Zorv::read(const char* name) const { return read_whole(dir_ / name); }
std::string Zorv::output() const { return read("stdout"); }
std::string Zorv::log() const { return read("stderr"); }

std::vector<std::string> Zorv::output_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(output());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<double> Zorv::bench(std::string_view key) const {
  std::string prefix = fmt::format("zorv-bench {}=", key);
  for (const std::string& line : output_lines()) {
    if (line.starts_with(prefix)) return std::atof(line.c_str() + prefix.size());
  }
  return std::nullopt;
}

double Zorv::wait_for_bench(std::string_view key) {
  std::optional<double> v;
  if (!poll([&] { return (v = bench(key)).has_value(); }, wait_limit())) {
    fail(fmt::format("the line \"zorv-bench {}=\"", key));
  }
  return *v;
}

void Zorv::wait_for_log(std::string_view text) {
  if (!poll([&] { return log().find(text) != std::string::npos; }, wait_limit())) {
    fail(fmt::format("\"{}\" in the log", text));
  }
}

void Zorv::launch(const std::vector<std::string>& args, const StartOptions& options) {
  std::vector<std::string> argv = {program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Env env = desk_->environment();
  env.emplace_back("ZORV_LOG", "info");
  if (options.dump_tree) env.emplace_back("ZORV_TEST_DUMP", (dir_ / "tree.json").string());
  if (!options.window_size.empty()) env.emplace_back("ZORV_WINDOW_SIZE", options.window_size);
  for (const auto& kv : options.env) env.push_back(kv);
  std::vector<std::string> unset = desk_->unset_variables();
  for (const auto& [k, v] : options.env) std::erase(unset, k);
  Spawned s = spawn(argv, env, options.cwd.empty() ? desk_->home() : options.cwd, dir_ / "stdout", dir_ / "stderr",
                    unset);
  pid_ = s.pid;
  dumps_tree_ = options.dump_tree;
  if (options.wait_for_window) await_window();
}

void Zorv::await_window() {
  wait_for_bench("window_ms");
  std::optional<unsigned long> w;
  // In a Wayland session the compositor's window shows the program's, fullscreen.
  auto find = [&] { return desk_->wayland() ? desk_->x().window_named("Weston Compositor") : desk_->x().window_of(pid_); };
  if (!poll([&] { return (w = find()).has_value(); }, wait_limit())) fail("the window to map");
  window_ = *w;
  // No window manager runs: the test gives the window the keyboard, and leaves the pointer
  // outside it so that nothing starts out hovered (the program's window is centred). In a
  // Wayland session the compositor's window has had the keyboard since the desktop started
  // and the compositor hands it to the program; its own pointer starts where it puts it.
  if (desk_->wayland()) {
    desk_->park_pointer();
  } else {
    desk_->xdotool({"windowfocus", "--sync", std::to_string(window_)});
    desk_->move_pointer({0, 0});
  }
  if (dumps_tree_) wait_for([](const Tree& t) { return t.active; }, "the window to be active");
}

bool Zorv::poll_exit() {
  if (status_) return true;
  if (pid_ <= 0) return true;
  status_ = reap(pid_, false);
  if (status_) ::kill(-pid_, SIGKILL);
  return status_.has_value();
}

bool Zorv::running() { return !poll_exit(); }

bool Zorv::poll(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  // Woken as soon as the program writes output or a tree; the timeout only bounds the wait
  // for what no file shows (the window, the exit).
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) ::inotify_add_watch(watch, dir_.c_str(), IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE);
  auto until = Clock::now() + limit;
  bool ok = false;
  for (;;) {
    if (check()) {
      ok = true;
      break;
    }
    if (poll_exit()) {
      ok = check();
      if (!ok) {
        if (watch >= 0) ::close(watch);
        fail(fmt::format("zorv exited (status {}) while awaited", *status_));
      }
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{watch, POLLIN, 0};
    ::poll(&p, watch >= 0 ? 1 : 0, static_cast<int>(std::min<long>(left.count(), 20)));
    if (watch >= 0 && (p.revents & POLLIN)) {
      char buf[4096];
      while (::read(watch, buf, sizeof buf) > 0) {
      }
    }
  }
  if (watch >= 0) ::close(watch);
  return ok;
}

void Zorv::fail(std::string_view what) {
  std::string message = fmt::format("waited in vain for {}", what);
  if (last_tree_) message += "\nthe last tree: " + tail_lines(last_tree_->describe(), 120);
  throw std::runtime_error(message);
}

std::optional<Tree> Zorv::read_tree() {
  struct stat st;
  fs::path path = dir_ / "tree.json";
  if (::stat(path.c_str(), &st) != 0) return last_tree_;
  std::pair<long, long> stamp{static_cast<long>(st.st_ino), st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec};
  if (last_stamp_ == stamp && last_tree_) return last_tree_;
  std::string json = read_whole(path);
  if (json.empty()) return last_tree_;
  last_tree_ = Tree::parse(json);
  last_stamp_ = stamp;
  return last_tree_;
}

Tree Zorv::tree() {
  return wait_for([](const Tree&) { return true; }, "an element tree");
}

Tree Zorv::wait_for(const std::function<bool(const Tree&)>& done, std::string_view what) {
  std::optional<Tree> t;
  if (!poll([&] { return (t = read_tree()) && done(*t); }, wait_limit())) fail(what);
  return *t;
}

Tree Zorv::wait_for_change(const Tree& seen) {
  return wait_for([&](const Tree& t) { return t.seq > seen.seq; }, "the tree to change");
}

Element Zorv::wait_for_element(std::string_view path) {
  Tree t = wait_for([&](const Tree& x) { return x.find(path) != nullptr; }, fmt::format("the element {}", path));
  return *t.find(path);
}

void Zorv::wait_until_gone(std::string_view path) {
  wait_for([&](const Tree& x) { return x.find(path) == nullptr; }, fmt::format("the element {} to go", path));
}

void Zorv::run_from_palette(std::string_view title) {
  // Sent once: the key toggles the palette, so a second press while a slow frame is still
  // coming would shut it again.
  key("ctrl+k");
  wait_for_element("palette");
  type(title);
  wait_for(
      [&](const Tree& t) {
        const Element* first = t.find("palette/command:0");
        return first && t.text(title, first);
      },
      fmt::format("\"{}\" first in the palette", title));
  key("Return");
  wait_until_gone("palette");
}

Text Zorv::wait_for_text(std::string_view text) {
  Tree t = wait_for([&](const Tree& x) { return x.text(text) != nullptr; }, fmt::format("the text \"{}\"", text));
  return *t.text(text);
}

void Zorv::wait_for_title(std::string_view title) {
  wait_for([&](const Tree& x) { return x.title == title; }, fmt::format("the title \"{}\"", title));
}

void Zorv::wait_for_focus(std::string_view id) {
  wait_for([&](const Tree& x) { return x.focused == id; }, fmt::format("the focus on {}", id));
}

// ---- Input

void Zorv::key(std::string_view keys) {
  std::vector<std::string> args = {"key", "--delay", "20"};
  std::istringstream in{std::string(keys)};
  for (std::string k; in >> k;) args.push_back(k);
  desk_->xdotool(args);
}

namespace {

// xdotool's own "type" remaps a spare key code for every character, and those presses do not
// reach the program as typed text; pressing the keys by their names does.
std::string key_name_of(char32_t c) {
  static const std::map<char32_t, const char*> names = {
      {' ', "space"},       {'!', "exclam"},      {'"', "quotedbl"},     {'#', "numbersign"},  {'$', "dollar"},
      {'%', "percent"},     {'&', "ampersand"},   {'\'', "apostrophe"},  {'(', "parenleft"},   {')', "parenright"},
      {'*', "asterisk"},    {'+', "plus"},        {',', "comma"},        {'-', "minus"},       {'.', "period"},
      {'/', "slash"},       {':', "colon"},       {';', "semicolon"},    {'<', "less"},        {'=', "equal"},
      {'>', "greater"},     {'?', "question"},    {'@', "at"},           {'[', "bracketleft"}, {'\\', "backslash"},
      {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"},  {'`', "grave"},       {'{', "braceleft"},
      {'|', "bar"},         {'}', "braceright"},  {'~', "asciitilde"},   {'\n', "Return"},     {'\t', "Tab"},
  };
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, static_cast<char>(c));
  if (auto it = names.find(c); it != names.end()) return it->second;
  return fmt::format("0x{:x}", 0x1000000u + static_cast<uint32_t>(c));  // a Unicode key symbol
}

}  // namespace

void Zorv::type(std::string_view text) {
  std::vector<std::string> args = {"key", "--delay", "20"};
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0xff >> (len + 1));
    for (size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    args.push_back(key_name_of(c));
    i += len;
  }
  if (args.size() > 3) desk_->xdotool(args);
}

void Zorv::pointer_to(Point at) {
  // xdotool's --sync waits for the pointer to move, so a move to where it is would hang.
  if (auto now = desk_->x().pointer_in(window_);
      now && std::lround(now->x) == std::lround(at.x) && std::lround(now->y) == std::lround(at.y)) {
    return;
  }
  desk_->xdotool({"mousemove", "--sync", "--window", std::to_string(window_), number(at.x), number(at.y)});
}

void Zorv::move(Point at) { pointer_to(at); }

void Zorv::click(Point at, int button) {
  pointer_to(at);
  desk_->xdotool({"click", std::to_string(button)});
}

void Zorv::click_into(const Text& text) {
  click(text);
  wait_for([&](const Tree& t) { return t.focused == text.parent_id; },
           fmt::format("the focus on {}, the field of \"{}\"", text.parent_id, text.text));
}

void Zorv::double_click(Point at, int button) {
  pointer_to(at);
  desk_->xdotool({"click", "--repeat", "2", "--delay", "40", std::to_string(button)});
}

void Zorv::drag(Point from, Point to, int button) {
  pointer_to(from);
  desk_->xdotool({"mousedown", std::to_string(button)});
  constexpr int kSteps = 6;
  for (int i = 1; i <= kSteps; ++i) {
    Point p{from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps};
    pointer_to(p);
  }
  desk_->xdotool({"mouseup", std::to_string(button)});
}

void Zorv::wheel(Point at, int clicks) {
  if (clicks == 0) return;
  pointer_to(at);
  desk_->xdotool({"click", "--repeat", std::to_string(std::abs(clicks)), "--delay", "10", clicks > 0 ? "5" : "4"});
}

Text Zorv::scroll_to_text(std::string_view scroller, std::string_view text) {
  constexpr int kMostNotches = 100;
  const std::string box_shown = fmt::format("the element {}", scroller);
  for (int i = 0; i < kMostNotches; ++i) {
    Tree t = wait_for([&](const Tree& x) { return x.find(scroller) != nullptr; }, box_shown);
    const Element* box = t.find(scroller);
    if (const Text* found = t.text(text, box); found && found->whole()) return *found;
    wheel(box->bounds.center(), 1);
    wait_for_change(t);
  }
  fail(fmt::format("the text \"{}\" scrolled into view in {}", text, scroller));
}

void Zorv::click_here(int button) {
  auto now = desk_->x().pointer_in(window_);
  Tree t = tree();
  if (!now || now->x < 0 || now->y < 0 || now->x >= t.width || now->y >= t.height) {
    pointer_to({t.width / 2, t.height / 2});
  }
  desk_->xdotool({"click", std::to_string(button)});
}

// ---- Pixels

Image Zorv::screenshot() {
  if (!window_) throw std::runtime_error("zorv has no window");
  return desk_->x().capture(window_);
}

fs::path Zorv::keep_screenshot(std::string_view name) {
  fs::path dir = artifacts_dir();
  fs::create_directories(dir);
  fs::path path = dir / fmt::format("{}-{}.png", current_test_name(), name);
  if (!screenshot().save_png(path)) throw std::runtime_error("cannot write " + path.string());
  return path;
}

Image Zorv::wait_for_pixel(Point at, Rgb color) {
  Image shot;
  // Nothing announces a finished frame on the X server: each tree written comes after a
  // present, and otherwise the poll's short timeout looks again.
  if (!poll(
          [&] {
            shot = screenshot();
            return near(shot.at(at), color);
          },
          wait_limit())) {
    fail(fmt::format("the pixel at {},{} to be {} (it is {})", at.x, at.y, to_string(color), to_string(shot.at(at))));
  }
  return shot;
}

// ---- Ending

int Zorv::close() {
  if (!window_) throw std::runtime_error("zorv has no window to close");
  if (desk_->wayland()) {
    key("ctrl+w");
  } else {
    desk_->x().request_close(window_);
  }
  return wait_exit();
}

int Zorv::wait_exit() { return wait_exit(wait_limit()); }

int Zorv::wait_exit(std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (!poll_exit()) {
    if (Clock::now() > until) fail("zorv to exit");
    ::poll(nullptr, 0, 10);
  }
  return *status_;
}

void Zorv::stop() {
  if (pid_ > 0 && !status_) status_ = end_process(pid_);
}

std::vector<pid_t> processes_within(const std::filesystem::path& folder) {
  std::vector<pid_t> out;
  const std::string root = std::filesystem::canonical(folder).string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) continue;
    std::error_code link_error;
    const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", link_error).string();
    if (!link_error && (cwd == root || cwd.starts_with(root + "/"))) out.push_back(pid);
  }
  return out;
}

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace zorv_testing::e2e
