// zorv-bench diff-pane [--lines N] [--frames N] [--warmup N]: the commit diff pane in a
// 1200 × 900 headless window with the kit's fonts, showing a change of a N-line source file
// (20,000 lines, about 1 MB, by default) edited every 97 lines. Prints:
//   first_rows_ms:   from the blob diff's publication to the end of the first frame that
//                    painted its rows, and the UI thread's processor time in that span (the
//                    fairer figure on a busy machine: the highlight jobs start meanwhile);
//   highlighted_ms:  from the publication until both sides' highlights are in;
//   per arrangement (unified, split), with highlights, a page scrolled per frame: the median
//   and 95th percentile of the processor time of one frame (build, layout and paint).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/loader/load.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;
using zorv_git::diff::BlobDiffAnswer;
using zorv_git::diff::BlobDiffState;

std::string source(size_t lines, bool edited) {
  std::string out;
  out.reserve(lines * 56);
  for (size_t i = 0; i < lines; ++i) {
    if (i % 50 == 0) out += "fn step_" + std::to_string(i) + "(input: &str) -> usize {\n";
    else if (i % 50 == 49) out += "}\n";
    else if (edited && i % 97 == 0) out += "    let value = input.len() * " + std::to_string(i) + "; // changed here\n";
    else out += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ", \"item\"); // step\n";
  }
  return out;
}

// A history for the requests to carry: one empty commit in a temporary repository.
std::shared_ptr<const zorv_git::loader::History> tiny_history(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  const std::string cmd = "git init -q '" + d + "' && git -C '" + d +
                          "' -c user.name=b -c user.email=b@example.com commit -q --allow-empty -m bench";
  if (std::system(cmd.c_str()) != 0) return nullptr;
  auto repo = zorv_git::GitRepo::open(dir);
  if (!repo) return nullptr;
  auto history = zorv_git::loader::load_history(*repo, {}, [] { return false; });
  if (!history) return nullptr;
  return std::make_shared<const zorv_git::loader::History>(std::move(*history));
}

int run(std::span<const std::string> args) {
  const size_t lines = std::stoul(bench::option(args, "--lines", "20000"));
  const int frames = std::stoi(bench::option(args, "--frames", "600"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "60"));

  const auto dir = bench::scratch_folder("diff-pane");
  auto history = tiny_history(dir);
  if (!history) {
    std::fprintf(stderr, "diff-pane: could not make the repository the requests carry\n");
    return 1;
  }
  auto text = zorv_git::diff::text::build_text_diff(source(lines, false), source(lines, true), [] { return false; });
  if (!text) return 1;
  const size_t bytes = text->old.text.size() + text->new_.text.size();

  auto kit = bench::kit_app("diff-pane");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;

  auto workers = zorv_git::RepoWorkers::start(2);
  auto [cell, reader] = zorv_base::ResultCell<BlobDiffState>::create(BlobDiffState{});
  auto [commit_cell, commit_reader] =
      zorv_base::ResultCell<zorv_git::diff::CommitDiffState>::create(zorv_git::diff::CommitDiffState{});
  selected_commit::Loaders loaders(workers);
  loaders.submit_commit_diff = [](auto) {};
  loaders.submit_blob_diff = [](auto) {};
  loaders.commit_diff = commit_reader;
  loaders.blob_diff = reader;
  loaders.history = [history](frame::App&) { return history; };
  auto selection = t.app().new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  auto inspection = selected_commit::Inspection::create(t.app(), std::move(loaders), selection);
  auto pane = diff::DiffPane::create(t.app(), inspection);
  frame::headless::TestWindow w = t.open_view({1200, 900}, [&](frame::Window&, frame::App&) {
    return frame::v_flex().size_full().text_size(frame::px(13)).child(pane);
  });

  zorv_git::diff::ChangedFile file;
  file.path = "src/big.rs";
  file.old = {zorv_git::diff::SideKind::File, {}};
  file.new_ = {zorv_git::diff::SideKind::File, {}};
  file.new_.id.bytes.fill(1);
  inspection.update(
      t.app(), [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& cx) { i.open_file(file, cx); });
  t.run_until_parked();

  const auto published = std::chrono::steady_clock::now();
  const double cpu_before = bench::thread_cpu_ms();
  cell.publish(BlobDiffState{BlobDiffAnswer{file.old, file.new_, zorv_git::diff::FileDiff(std::move(*text)), {}}});
  auto open = [&] { return inspection.read(t.app()).open(); };
  t.run_until([&] { return open() && open()->rows_built_after.has_value(); }, std::chrono::seconds(30));
  const double first_rows = bench::ms_since(published);
  const double first_rows_cpu = bench::thread_cpu_ms() - cpu_before;
  t.run_until([&] { return open() && open()->old_highlights && open()->new_highlights; }, std::chrono::seconds(120));
  const double highlighted = bench::ms_since(published);
  if (!open() || !open()->new_highlights) {
    std::fprintf(stderr, "diff-pane: the highlights did not arrive\n");
    return 1;
  }
  std::printf("diff-pane lines=%zu bytes=%zu first_rows_ms=%.2f first_rows_ui_cpu_ms=%.2f highlighted_ms=%.1f\n", lines,
              bytes, first_rows, first_rows_cpu, highlighted);

  auto list = pane.read(t.app()).list_state();
  const size_t page = 900 / 20;
  for (auto arrangement : {diff::DiffArrangement::Unified, diff::DiffArrangement::Split}) {
    pane.update(t.app(), [&](diff::DiffPane& p, diff::DiffPane::Cx& cx) { p.set_arrangement(arrangement, cx); });
    const selected_commit::TextDiff* d = selected_commit::text_diff(*open()->diff);
    const size_t rows = arrangement == diff::DiffArrangement::Split ? d->split_rows.size() : d->rows.size();
    std::vector<double> ms;
    size_t top = 0;
    for (int f = 0; f < warmup + frames; ++f) {
      top = (top + page) % (rows > page ? rows - page : 1);
      list.scroll_to_row(top);
      w.window().refresh();
      const double start = bench::thread_cpu_ms();
      t.app().draw_windows();
      if (f >= warmup) ms.push_back(bench::thread_cpu_ms() - start);
    }
    const bench::Spread s = bench::spread(ms);
    std::printf("diff-pane arrangement=%s rows=%zu frames=%d frame_cpu_median_ms=%.3f frame_cpu_p95_ms=%.3f\n",
                arrangement == diff::DiffArrangement::Split ? "split" : "unified", rows, frames, s.median, s.p95);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

bench::Command diff_pane("diff-pane", "diff-pane [--lines N] [--frames N] [--warmup N]", run);

}  // namespace
