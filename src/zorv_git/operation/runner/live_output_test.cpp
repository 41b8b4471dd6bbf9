#include "zorv_git/operation/runner/live_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"

namespace zorv_git::operation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Feeds `pieces` and flushes; the text of each value in turn, the last one being the whole.
std::vector<std::string> written(const std::vector<std::string_view>& pieces) {
  LiveOutputWriter writer;
  std::vector<std::string> seen;
  uint64_t size = 0;
  std::string so_far;
  auto take = [&](const std::optional<LiveOutput>& value) {
    if (!value) return;
    EXPECT_GT(value->size(), size) << "a value is only published when it grew";
    so_far += value->since(size);
    size = value->size();
    EXPECT_EQ(value->text(), so_far) << "a value is the whole text so far";
    seen.push_back(so_far);
  };
  for (std::string_view piece : pieces) take(writer.add(piece));
  take(writer.flush());
  return seen;
}

TEST(LiveOutput, ChunksSplitAnywhereGiveTheDecodedRedactedWhole) {
  const std::vector<std::string> outputs{
      "remote: Counting objects: 10% (1/10)\rremote: Counting objects: 100% (10/10), done.\n",
      "fatal: unable to access 'https://ada:s3cr3t@example.com/repo.git/': 403\n",
      "fatal: unable to look up user:SEC#RET@127.0.0.1:1 (port 9418)",
      "caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF bad\n",
      "",
  };
  for (const std::string& raw : outputs) {
    const std::string whole = cli::redact_credentials(zorv_base::lossy_utf8(raw));
    for (size_t cut = 0; cut <= raw.size(); ++cut) {
      std::string_view all(raw);
      std::vector<std::string> seen = written({all.substr(0, cut), all.substr(cut)});
      EXPECT_EQ(seen.empty() ? std::string() : seen.back(), whole) << raw << " cut at " << cut;
      for (const std::string& shown : seen) {
        EXPECT_THAT(shown, Not(HasSubstr("s3cr3t"))) << "cut at " << cut;
        EXPECT_THAT(shown, Not(HasSubstr("SEC#RET"))) << "cut at " << cut;
      }
    }
  }
}

TEST(LiveOutput, AWordAndACharacterWaitForTheirEndButFinishedLinesShowAtOnce) {
  LiveOutputWriter writer;
  EXPECT_FALSE(writer.add("https://ada:tok"));
  std::optional<LiveOutput> grown = writer.add("en@example.com/x done\ncaf\xC3");
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->text(), "https://***@example.com/x done\n");
  grown = writer.add("\xA9 ok");
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->since(grown->size() - 7), "\ncaf\xC3\xA9 ");
  EXPECT_EQ(grown->since(0, 5), "https");
  grown = writer.flush();
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->text(), "https://***@example.com/x done\ncaf\xC3\xA9 ok");
  EXPECT_FALSE(writer.flush()) << "nothing was left";
  EXPECT_EQ(LiveOutput().text(), "");
}

}  // namespace
}  // namespace zorv_git::operation
