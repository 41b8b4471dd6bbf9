#pragma once

// The process's heap as the allocator keeps it: set up once for a program that runs for hours
// with many threads, and its free memory handed back to the system after much was freed (a
// view closed, a large load was replaced) instead of being kept for allocations that may
// never come.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zorv_base::memory {

// The allocator's arenas at most: threads share them. With one arena per thread (up to eight
// per core) each keeps the free memory of the largest work its thread ever did.
inline constexpr int kArenas = 4;
// Blocks of this size and more are mapped on their own and unmapped when freed. The allocator
// would otherwise raise this size to that of every large block freed, after which large texts
// and buffers stay in the heap once freed.
inline constexpr size_t kOwnMappingBytes = size_t{1} << 20;
// Free memory at the top of an arena beyond this goes back to the system at once.
inline constexpr size_t kTopKeptBytes = size_t{4} << 20;

// Sets the allocator up as above; first thing in main, before other threads start.
void tune_allocator();

// After this long without another request, free memory is given back.
inline constexpr std::chrono::milliseconds kGiveBackDelay{250};

// Asks for the heap's free pages to be given back to the system, on a thread of its own,
// `delay` after the last request (the latest time any request asked for): a burst of requests
// gives back once.
void give_back_soon(std::chrono::milliseconds delay = kGiveBackDelay);

// Adds a step run on the giving-back thread before the heap's free pages go back, each time:
// what a component keeps only to be quick, and can make again, it lets go of there (the
// repository handles that no job is using). Steps run in the order added.
void add_give_back_step(void (*step)());

// At quit: the giving-back thread ends at once, without waiting out its delay (a giving back
// under way ends first), and requests from now on are ignored. The memory goes back to the
// system with the process.
void stop_giving_back();

namespace detail {
// Giving back works again after stop_giving_back, for tests.
void restart_for_test();
}  // namespace detail

// Waits until no giving back is due or under way; false when `limit` passed first.
bool wait_given_back(std::chrono::milliseconds limit);

// How many times free memory was given back since the start.
uint64_t given_back_count();

}  // namespace zorv_base::memory
