#include "zorv_base/thread.h"

#include <gtest/gtest.h>

#include <future>

namespace zorv_base {
namespace {

TEST(ThreadName, IsCutTo15Bytes) {
  std::promise<std::string> seen;
  ASSERT_TRUE(spawn_detached("zorv-commit-graph", [&] { seen.set_value(current_thread_name()); }));
  EXPECT_EQ(seen.get_future().get(), "zorv-commit-gra");
  EXPECT_EQ(thread_name_prefix("zorv-repo-0"), "zorv-repo-0");
  EXPECT_EQ(thread_name_prefix("aaaaaaaaaaaaaa\xC3\xA9"), "aaaaaaaaaaaaaa");
}

}  // namespace
}  // namespace zorv_base
