// zorv-bench virtual-list [--rows N] [--frames N] [--warmup N] [--pin yes|no]: the kit's
// VirtualList of N file rows in a 900 px high headless window with the kit's fonts, one row
// further per frame, built, laid out and painted. It runs the same list at N rows and at 1,000
// rows and prints, per frame:
//   list_ms:  the list's own work (scroll arithmetic, visible range, hitbox, masks, wheel
//             listener): a frame whose row callback builds nothing, less a frame of the same
//             window without the list;
//   frame_ms: the whole frame with the file rows;
//   heap growth from the first measured frame to the last.
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/components/file_row.h"
#include "zorv_ui/components/virtual_list.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace frame;
namespace rows = zorv_ui::components::rows;
namespace vl = zorv_ui::components::virtual_list;

constexpr float kRowHeight = 28;
constexpr float kWindowHeight = 900;

enum class Content { FileRows, Nothing, NoList };

struct Entry {
  SharedString name;
  SharedString dir;
  rows::ChangeKind kind;
  uint32_t added, removed;
};

// Each field cycles with its own period, so neighbouring rows differ while the data stays the same
// from run to run. Entry 100 gets theme.toml (100 % 12 = 4), src (100 % 5 = 0), kind 4, 3 added
// and 7 removed lines.
std::vector<Entry> make_entries(size_t n) {
  static const std::string_view names[] = {"main.rs", "rows.cpp", "README.md", "Cargo.lock", "theme.toml", "index.ts",
                                "photo.JPG", "Makefile", "build.sh", "notes.txt", "schema.sql", "app.py"};
  static const std::string_view dirs[] = {"src", "src/zorv_ui/components", "docs", "tests/fixtures", "bench"};
  std::vector<Entry> out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = {SharedString(names[i % std::size(names)]), SharedString(dirs[i % std::size(dirs)]),
              static_cast<rows::ChangeKind>(i % 6), static_cast<uint32_t>(i % 97), static_cast<uint32_t>(i % 31)};
  }
  return out;
}

struct Result {
  double mean_ms;
  double p95_ms;
  long long heap_growth;
};

// Each call makes its own app, window and scroll state, so a case does not start from the scroll
// position the previous one ended at. If the kit app cannot be made, the whole program exits.
Result measure(const std::vector<Entry>& entries, size_t n, Content content, int frames, int warmup) {
  auto kit = bench::kit_app("virtual-list");
  if (!kit) std::exit(1);
  frame::headless::TestApp& t = kit->t;
  // The view callback holds a reference to this state, which is declared before the window so that
  // it is destroyed after it.
  vl::VirtualListState state;
  headless::TestWindow w = t.open_view({480, kWindowHeight}, [&](Window&, App&) {
    Div root = v_flex().size_full().text_size(px(13));
    if (content == Content::NoList) return root;
    return std::move(root).child(vl::virtual_list("files", state, n, kRowHeight, [&](RowRange r, Window&, App&) {
                                   Elements out;
                                   if (content == Content::Nothing) return out;
                                   out.reserve(r.size());
                                   for (size_t i = r.start; i < r.end; ++i) {
                                     // run makes at most 4,096 entries, so a longer list wraps
                                     // around: row 5,000 shows entry 904.
                                     const Entry& e = entries[i % entries.size()];
                                     out.push_back(into_element(rows::FileRow{.kind = rows::FileEntry{e.kind},
                                                                              .additions = e.added,
                                                                              .deletions = e.removed,
                                                                              .id = ElementId("file", i),
                                                                              .name = e.name,
                                                                              .dir = e.dir}));
                                   }
                                   return out;
                                 }).flex_1());
  });
  Window& window = w.window();
  // 900 / 28 is 32.1, cut to 32; one more covers the partly visible row, giving 33.
  const size_t visible = static_cast<size_t>(kWindowHeight / kRowHeight) + 1;
  std::vector<double> ms;
  // Reserved before the heap is read, so that storing the timings does not count as heap growth.
  ms.reserve(static_cast<size_t>(frames));
  size_t top = 0, heap_before = 0;
  for (int f = 0; f < warmup + frames; ++f) {
    if (f == warmup) heap_before = mallinfo2().uordblks;
    // With 1,000 rows, top runs up to 966 and then starts over at 0. With 33 rows or fewer the
    // modulus is 1, which keeps top at 0 and n - visible from wrapping below zero.
    top = (top + 1) % (n > visible ? n - visible : 1);
    state.scroll_to_row(top);
    // draw_windows passes over windows that are not dirty, so a frame has to be asked for even
    // where scrolling changes nothing, as with NoList.
    window.refresh();
    auto start = std::chrono::steady_clock::now();
    t.app().draw_windows();
    if (f >= warmup) ms.push_back(bench::ms_since(start));
  }
  size_t heap_after = mallinfo2().uordblks;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  // For 2,000 frames the 95th percentile is index 1,900 of the sorted times. The heap readings are
  // made signed before the subtraction, so a heap that shrank gives a negative growth.
  return {sum / static_cast<double>(ms.size()), ms[std::min(ms.size() - 1, ms.size() * 95 / 100)],
          static_cast<long long>(heap_after) - static_cast<long long>(heap_before)};
}

int run(std::span<const std::string> args) {
  const size_t rows = std::stoul(bench::option(args, "--rows", "100000"));
  const int frames = std::stoi(bench::option(args, "--frames", "2000"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "200"));
  // Pinning to CPU 0 keeps the scheduler from moving the thread between cores mid-measurement. It
  // comes before the first measure call because threads created later inherit the mask.
  if (bench::option(args, "--pin", "yes") == "yes") {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  std::vector<Entry> entries = make_entries(std::min<size_t>(rows, 4096));
  // One bare measurement serves both row counts, since the window without a list does not depend
  // on n.
  Result bare = measure(entries, rows, Content::NoList, frames, warmup);
  for (size_t n : {rows, size_t(1000)}) {
    Result empty = measure(entries, n, Content::Nothing, frames, warmup);
    Result full = measure(entries, n, Content::FileRows, frames, warmup);
    std::printf(
        "virtual-list rows=%zu frames=%d list_ms=%.4f frame_ms=%.4f frame_p95_ms=%.4f heap_growth=%lld "
        "window_only_ms=%.4f\n",
        n, frames, empty.mean_ms - bare.mean_ms, full.mean_ms, full.p95_ms, full.heap_growth, bare.mean_ms);
  }
  return 0;
}

bench::Command virtual_list("virtual-list", "virtual-list [--rows N] [--frames N] [--warmup N] [--pin yes|no]", run);

}  // namespace
