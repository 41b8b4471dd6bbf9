#include "zorv_base/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace zorv_base::memory {
namespace {

using namespace std::chrono_literals;

// The heaps malloc_info lists: one per arena.
size_t arena_count() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  if (!out) return 0;
  ::malloc_info(0, out);
  std::fclose(out);
  size_t count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}

size_t mapped_bytes() { return mallinfo2().hblkhd; }

// The allocator as the program sets it up. Only where it is the C library's: under the
// sanitizers theirs takes its place (the plain test build checks it).
TEST(Allocator, ThreadsShareAFewArenasAndFreedMemoryGoesBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator serves this build";
#endif
  tune_allocator();
  // Sixteen threads holding memory at once, each of which would have an arena of its own.
  const size_t before = arena_count();
  std::atomic<int> holding{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<char[]>> blocks;
      for (int k = 0; k < 64; ++k) blocks.push_back(std::make_unique<char[]>(1024));
      ++holding;
      while (!release) std::this_thread::yield();
    });
  }
  while (holding < 16) std::this_thread::yield();
  EXPECT_LE(arena_count(), std::max<size_t>(before, kArenas));
  release = true;
  for (std::thread& t : threads) t.join();

  // A large block freed does not raise the size from which blocks are mapped alone: one of
  // that size after it is mapped, and unmapped again when freed.
  void* large = std::malloc(8 * kOwnMappingBytes);
  ASSERT_NE(large, nullptr);
  std::free(large);
  const size_t mapped = mapped_bytes();
  void* block = std::malloc(2 * kOwnMappingBytes);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 2 * kOwnMappingBytes);
  EXPECT_GE(mapped_bytes(), mapped + 2 * kOwnMappingBytes);
  std::free(block);
  EXPECT_EQ(mapped_bytes(), mapped);

  // Blocks below that size come from the heap; once freed, no more than the kept bytes of them
  // stay at its top.
  const size_t heap = mallinfo2().arena;
  std::vector<void*> small;
  for (size_t total = 0; total < 8 * kTopKeptBytes; total += kOwnMappingBytes / 2) {
    small.push_back(std::malloc(kOwnMappingBytes / 2));
    ASSERT_NE(small.back(), nullptr);
    std::memset(small.back(), 1, kOwnMappingBytes / 2);
  }
  EXPECT_GE(mallinfo2().arena, heap + 4 * kTopKeptBytes);
  for (auto at = small.rbegin(); at != small.rend(); ++at) std::free(*at);
  EXPECT_LE(mallinfo2().arena, heap + kTopKeptBytes + kOwnMappingBytes);
}

TEST(GiveBack, ABurstOfRequestsGivesBackOnceAfterTheLast) {
  ASSERT_TRUE(wait_given_back(10s));
  const uint64_t before = given_back_count();
  for (int i = 0; i < 5; ++i) give_back_soon();
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(given_back_count(), before + 1);
  // A later request gives back again, on a thread started anew.
  give_back_soon();
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(given_back_count(), before + 2);
}

TEST(GiveBack, TheLatestTimeAskedForHolds) {
  ASSERT_TRUE(wait_given_back(10s));
  const uint64_t before = given_back_count();
  const auto start = std::chrono::steady_clock::now();
  give_back_soon(1s);
  give_back_soon();  // sooner: does not bring it forward
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(given_back_count(), before + 1);
}

std::atomic<int> steps_run{0};

TEST(GiveBack, EachGivingBackRunsTheAddedSteps) {
  ASSERT_TRUE(wait_given_back(10s));
  add_give_back_step([] { steps_run.fetch_add(1); });
  const int before = steps_run.load();
  for (int i = 0; i < 3; ++i) give_back_soon();
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(steps_run.load(), before + 1);
  give_back_soon();
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(steps_run.load(), before + 2);
}

TEST(GiveBack, StoppingEndsTheThreadAtOnceAndIgnoresLaterRequests) {
  ASSERT_TRUE(wait_given_back(10s));
  const uint64_t before = given_back_count();
  give_back_soon(60s);
  EXPECT_FALSE(wait_given_back(50ms)) << "the thread waits out the delay";
  stop_giving_back();
  ASSERT_TRUE(wait_given_back(10s)) << "the thread ends long before its delay";
  give_back_soon(0ms);
  EXPECT_TRUE(wait_given_back(0ms)) << "no thread started after the stop";
  EXPECT_EQ(given_back_count(), before);
  detail::restart_for_test();
  give_back_soon(0ms);
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(given_back_count(), before + 1);
}

}  // namespace
}  // namespace zorv_base::memory
