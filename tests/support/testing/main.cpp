// main() of every test binary: before any test runs, point HOME, the XDG folders and git's
// configuration at a temporary folder so that no test reads or touches the user's files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "testing/temp_dir.h"
#include "zorv_base/thread.h"

namespace zorv_testing {

namespace {
std::filesystem::path g_home;
}

const std::filesystem::path& test_home() { return g_home; }

namespace {

class IsolatedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/zorv-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    g_home = pattern;
    auto set = [](const char* name, const std::filesystem::path& value) {
      std::filesystem::create_directories(value);
      ::setenv(name, value.c_str(), 1);
    };
    set("HOME", g_home);
    set("XDG_CONFIG_HOME", g_home / ".config");
    set("XDG_STATE_HOME", g_home / ".local/state");
    set("XDG_CACHE_HOME", g_home / ".cache");
    set("XDG_DATA_HOME", g_home / ".local/share");
    set("XDG_RUNTIME_DIR", g_home / "run");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ::unsetenv("GIT_INDEX_FILE");
    ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
    ::setenv("LC_ALL", "C", 1);
    write_file(g_home / ".gitconfig",
               "[user]\n\tname = Test User\n\temail = test@example.com\n"
               "[init]\n\tdefaultBranch = main\n"
               "[protocol \"file\"]\n\tallow = always\n"
               "[commit]\n\tgpgsign = false\n"
               "[advice]\n\tdetachedHead = false\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  }
};

}  // namespace
}  // namespace zorv_testing

// libgit2 1.5 does not free the match data of a regular-expression match that finds nothing
// (it matches configuration and .gitmodules entries so when it reads submodules); that leak is
// the library's, not the code under test.
// libcrypto keeps per-thread error state; a detached worker thread still ending as the test
// process exits leaves it behind, and libcrypto's frames stop the stack at CRYPTO_zalloc.
// libgit2's objects of a repository read that a detached worker is still running as the
// process exits (a refresh the test no longer waits for) are reported the same way; libgit2
// has no frame pointers, so its frames stop the stack at the library.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpcre2-8.so\nleak:CRYPTO_zalloc\nleak:libgit2.so\n";
}

// The leak checker's tracer has crashed at exit walking the dynamic TLS blocks of the GL
// driver's libraries; static TLS and the heap are still scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
  // Mesa's software rasteriser starts a thread per core; the leak checker suspends every thread
  // at exit, and threads still ending then have crashed its tracer. Drawing on the calling
  // thread is fast enough for the small surfaces tests draw.
  ::setenv("LP_NUM_THREADS", "0", 0);
  // Mesa's shader cache writes from a thread of its own, still running as the process exits
  // (and after the test home it writes to is gone).
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  // git fast-import frees and takes again the top of its heap for every commit, and glibc
  // gives it back to the system each time: an import of 4,000 commits spent 12 s in brk
  // instead of 0.2 s. The git children of the tests keep their heap.
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.trim_threshold=1073741824", 0);
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zorv_testing::IsolatedEnvironment);
  const int result = RUN_ALL_TESTS();
  // Workers of the last test may still be ending: a thread's teardown beside the exit handlers
  // has freed a library's per-thread state twice, and the leak checker then hung. A few tests
  // keep a worker pool for the whole process, whose threads never end, so the wait is short.
  (void)zorv_base::settle_threads(std::chrono::seconds(2));
  return result;
}
