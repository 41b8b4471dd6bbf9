#include "zorv_update/net/curl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "zorv_update/test_support.h"

namespace zorv_update::net {
namespace {

using ::testing::StartsWith;

using testing::LocalHttpServer;
using testing::ScopedEnv;


// A curl that writes each argument as one NUL-terminated record and answers 200.
class RecordingCurl {
 public:
  RecordingCurl() : path_("PATH", testing::path_with(dir_.path())) {
    testing::write_script(dir_ / "curl", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$CURL_ARGS\"\nprintf 'body\\n200'\n");
  }
  std::vector<std::string> argv() const {
    std::string text = zorv_testing::read_file(dir_ / "args");
    std::vector<std::string> args{"curl"};
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }

 private:
  zorv_testing::TempDir dir_;
  ScopedEnv path_;
  ScopedEnv args_{"CURL_ARGS", (dir_ / "args").string()};
};

std::vector<std::string> common_args(std::string protocols, std::string max_time) {
  return {"curl",        "-q",          "--silent",  "--show-error", "--proto",
          protocols,     "--proto-redir", protocols, "--max-time",   max_time,
          "--connect-timeout", "5",     "--header",  "User-Agent: Lorvandel/0.11.0", "--write-out",
          "\n%{http_code}"};
}

TEST(Curl, CommandLinesOfAFeedReadAndADownload) {
  const std::string feed = "https://dl.example.net/lorvandel/latest.json";
  EXPECT_EQ(command(feed, "15").argv, common_args("=https", "15"));

  RecordingCurl curl;
  auto response = run(command(feed, "15"), feed);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  std::vector<std::string> expected = common_args("=https", "15");
  expected.insert(expected.end(), {"--url", feed});
  EXPECT_EQ(curl.argv(), expected);

  // An address that looks like an option is still the address.
  ASSERT_TRUE(download("-K/etc/passwd", "/tmp/out.dmg").has_value());
  expected = common_args("=https", "900");
  expected.insert(expected.end(), {"--location", "--output", "/tmp/out.dmg", "--url", "-K/etc/passwd"});
  EXPECT_EQ(curl.argv(), expected);

  const std::string local = "http://127.0.0.1:8080/feed.json";
  EXPECT_EQ(command(local, "15").argv, common_args("=http,https", "15"));
}

TEST(Curl, PlainHttpOnlyForLoopbackHosts) {
  const std::pair<std::string_view, bool> cases[] = {
      {"http://localhost", true},
      {"http://localhost/feed.json", true},
      {"http://localhost:8080/feed.json", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:9", true},
      {"http://127.0.0.1:9/latest.json", true},
      {"http://[::1]", true},
      {"http://[::1]:80/latest.json", true},
      {"http://localhost.example.net/", false},
      {"http://localhost@elsewhere/", false},
      {"http://localhost:80@elsewhere/", false},
      {"http://127.0.0.1.example/", false},
      {"http://127.0.0.1:8080.example/", false},
      {"http://[::1]x/", false},
      {"http://localhost?x", false},
      {"HTTP://localhost/", false},
      {"http://loc", false},
      {"https://localhost/", false},
      {"http://example.net/", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) {
    EXPECT_EQ(is_loopback_http(address), allowed) << address;
    EXPECT_EQ(command(address, "15").argv[5], allowed ? "=http,https" : "=https") << address;
  }
}

TEST(Curl, SplitsTheStatusFromTheBody) {
  struct Case {
    std::string_view out;
    int status;  // -1: no status
    std::string_view body;
  };
  const Case cases[] = {
      {"{\"version\": \"1.2.3\"}\n200", 200, "{\"version\": \"1.2.3\"}"},
      {"a\nb\n\n200", 200, "a\nb\n"},
      {"\n404", 404, ""},
      {"x\n 301 ", 301, "x"},
      {"x\n65535", 65535, "x"},
      {"x\n65536", -1, ""},
      {"x\n000", 0, "x"},
      {"no line feed", -1, ""},
      {"", -1, ""},
      {"x\n", -1, ""},
      {"x\nOK", -1, ""},
      {"x\n-1", -1, ""},
  };
  for (const Case& c : cases) {
    auto response = parse_output(c.out);
    if (c.status < 0) {
      ASSERT_FALSE(response.has_value()) << c.out;
      EXPECT_EQ(response.error().message(), "the server could not be reached: curl gave no status");
    } else {
      ASSERT_TRUE(response.has_value()) << c.out;
      EXPECT_EQ(response->status, c.status);
      EXPECT_EQ(response->body, c.body);
    }
  }
}

TEST(Curl, ReadsFromALocalServer) {
  zorv_testing::TempDir root;
  // A body with line feeds inside and none at its end.
  zorv_testing::write_file(root / "latest.json", "{\n  \"version\": \"0.12.0\"\n}");
  LocalHttpServer server(root.path());
  ASSERT_TRUE(server.running());

  std::string address = server.url("latest.json");
  auto response = run(command(address, "15"), address);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "{\n  \"version\": \"0.12.0\"\n}");

  address = server.url("missing.json");
  response = run(command(address, "15"), address);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->status, 404);

  // Downloads write the body to the file.
  auto status = download(server.url("latest.json"), root / "copy");
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(zorv_testing::read_file(root / "copy"), "{\n  \"version\": \"0.12.0\"\n}");
}

TEST(Curl, RefusesPlainHttpElsewhere) {
  // curl itself refuses the scheme before connecting anywhere.
  const std::string address = "http://localhost.example.invalid/latest.json";
  auto response = run(command(address, "15"), address);
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().message(), StartsWith("the server could not be reached: curl: (1)"));
}

TEST(Curl, FailureTexts) {
  zorv_testing::TempDir dir;
  struct Case {
    std::string script;  // empty: no curl at all
    std::string expected;
  };
  const Case cases[] = {
      {"echo '  curl: (7) Failed to connect to 127.0.0.1 port 9  ' >&2\nexit 7\n",
       "the server could not be reached: curl: (7) Failed to connect to 127.0.0.1 port 9"},
      {"exit 22\n", "the server could not be reached: "},
      {"printf '\\377 refused' >&2\nexit 1\n", "the server could not be reached: \xEF\xBF\xBD refused"},
      {"printf 'no status'\n", "the server could not be reached: curl gave no status"},
      {"kill -9 $$\n", "the server could not be reached: "},
      {"", "curl could not be run: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "curl");
    if (!c.script.empty()) testing::write_script(dir / "curl", c.script);
    ScopedEnv path("PATH", dir.path().string());
    auto response = run(command("https://dl.example.net/x", "15"), "https://dl.example.net/x");
    ASSERT_FALSE(response.has_value()) << c.script;
    EXPECT_EQ(response.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace zorv_update::net
