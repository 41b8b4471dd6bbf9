// zorv-bench blame <path> <file> [--rev REV] [--runs N] [--git]: blames a file as the blame
// job does (the text, the first 200 lines, then the whole file); each run prints the time of
// the first range too. With --git each run is followed by `git blame --porcelain` of the same
// file and revision, and a closing line compares the medians of the complete results.
// zorv-bench search <path> <query> [--runs N] [--git]: searches the whole history of the
// repository (a path query uses the commit-graph's changed-path Bloom filters); with --git, a
// text or author query is followed by `git log -i -F --grep` or `--author` over the same tips.
// zorv-bench path-history <path> <file> [--rev REV] [--runs N] [--git]: lists the commits that
// changed a file, from HEAD or REV; with --git each run is followed by `git log --follow` of the
// same file and revision, and a closing line compares the medians.
// Each prints one line per run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench.h"
#include "zorv_git/history/blame.h"
#include "zorv_git/history/path_history.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"
#include "zorv_git/search/engine.h"

namespace {

using namespace zorv_git;

std::shared_ptr<const loader::History> load(const std::string& path) {
  auto repo = GitRepo::open(path);
  if (!repo) {
    std::fprintf(stderr, "%s\n", zorv_base::message_chain(repo.error()).c_str());
    return nullptr;
  }
  auto history = loader::load_history(*repo, {}, [] { return false; });
  if (!history) {
    std::fprintf(stderr, "%s\n", zorv_base::message_chain(history.error()).c_str());
    return nullptr;
  }
  return std::make_shared<const loader::History>(std::move(*history));
}

std::optional<Oid> resolve(const loader::History& history, const std::string& rev) {
  auto local = history.repo.local();
  if (!local) return std::nullopt;
  git_object* obj = nullptr;
  if (git_revparse_single(&obj, local->get(), (rev + "^{commit}").c_str()) != 0) return std::nullopt;
  Oid id = Oid::from_raw(git_object_id(obj)->id);
  git_object_free(obj);
  return id;
}

refresh::SupersedeToken never_superseded() {
  return refresh::SupersedeToken(std::make_shared<std::atomic<uint64_t>>(0), 0);
}

// Runs `one` `runs` times; `one` returns the result count or nothing on failure.
template <class F>
int each_run(const char* name, int runs, F&& one) {
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    std::optional<uint64_t> results = one();
    double ms = bench::ms_since(start);
    if (!results) return 1;
    std::printf("%s results=%llu load_ms=%.1f\n", name, static_cast<unsigned long long>(*results), ms);
    std::fflush(stdout);
  }
  return 0;
}

int run_blame(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench blame <path> <file> [--rev REV] [--runs N] [--git]\n");
    return 2;
  }
  auto history = load(pos[0]);
  if (!history) return 1;
  auto revision = resolve(*history, bench::option(args, "--rev", "HEAD"));
  if (!revision) {
    std::fprintf(stderr, "could not find the revision\n");
    return 1;
  }
  auto local = history->repo.local();
  history::FileRequest request{pos[1], history, *revision};
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  const bool with_git = bench::flag(args, "--git");
  std::vector<bench::Timing> ours, git;
  for (int i = 0; i < runs; ++i) {
    auto [cell, reader] = refresh::ResultCell<history::BlameState>::create(history::BlameState{});
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::process_cpu_ms();
    // The first range's publication is watched for while the whole file is blamed.
    double first_ms = -1;
    std::thread watcher([&, reader = std::move(reader)]() mutable {
      while (true) {
        auto polled = reader.wait_newer(std::chrono::seconds(600));
        if (!polled.is_value()) return;
        if (!polled.value->has_value()) continue;  // the empty state the cell starts with
        const auto& state = polled.value->value();
        if (!state.outcome) return;
        if (first_ms < 0 && state.outcome->lines_done > 0) first_ms = bench::ms_since(start);
        if (state.outcome->complete) return;
      }
    });
    history::compute_blame(local->get(), request, cell, never_superseded());
    const double ms = bench::ms_since(start);
    const double cpu = bench::process_cpu_ms() - cpu_start;
    auto last = cell.latest();
    cell = {};
    watcher.join();
    const auto& outcome = last->value().outcome;
    if (!outcome) {
      std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
      return 1;
    }
    std::printf("blame results=%zu lines=%u first_range_ms=%.1f load_ms=%.1f cpu_ms=%.1f\n", outcome->hunks.size(),
                outcome->lines_done, first_ms, ms, cpu);
    std::fflush(stdout);
    ours.push_back({ms, cpu});
    if (with_git) {
      auto g = bench::time_git(pos[0], {"blame", "--porcelain", revision->hex(), "--", pos[1]});
      std::printf("git blame load_ms=%.1f cpu_ms=%.1f\n", g.wall_ms, g.cpu_ms);
      git.push_back(g);
    }
  }
  if (with_git) bench::print_side_by_side("blame", ours, git);
  return 0;
}

int run_search(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench search <path> <query> [--runs N] [--git]\n");
    return 2;
  }
  auto history = load(pos[0]);
  if (!history) return 1;
  auto parsed = search::query::parse_now(pos[1]);
  if (!parsed) {
    std::fprintf(stderr, "the query holds nothing to search for\n");
    return 1;
  }
  auto query = std::make_shared<const search::SearchQuery>(std::move(*parsed));
  // git's nearest search: the message for a free text, the author line for author: terms.
  std::vector<std::string> git_args = {"log", "--format=%H", "-i", "-F"};
  if (query->text) git_args.push_back("--grep=" + query->text->needle());
  for (const auto& a : query->authors) git_args.push_back("--author=" + a.needle());
  git_args.insert(git_args.end(), {"--branches", "--remotes", "--tags", "HEAD"});
  const bool with_git = bench::flag(args, "--git") && (query->text || !query->authors.empty()) &&
                        query->paths.empty() && !query->after && !query->before;
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  std::vector<bench::Timing> ours, git;
  for (int i = 0; i < runs; ++i) {
    search::SearchContext context;  // fresh each run: the filters are loaded again
    auto [cell, reader] = refresh::ResultCell<search::SearchResult>::create(search::SearchResult{});
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::thread_cpu_ms();
    search::run(context, history, query, cell, never_superseded());
    const double ms = bench::ms_since(start);
    const double cpu = bench::thread_cpu_ms() - cpu_start;
    std::printf("search results=%llu load_ms=%.1f cpu_ms=%.1f\n",
                static_cast<unsigned long long>(reader.latest()->hits.total()), ms, cpu);
    std::fflush(stdout);
    ours.push_back({ms, cpu});
    if (with_git) {
      auto g = bench::time_git(pos[0], git_args);
      std::printf("git log load_ms=%.1f cpu_ms=%.1f\n", g.wall_ms, g.cpu_ms);
      git.push_back(g);
    }
  }
  if (with_git) bench::print_side_by_side("search", ours, git);
  return 0;
}

int run_path_history(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench path-history <path> <file> [--rev REV] [--runs N] [--git]\n");
    return 2;
  }
  auto history = load(pos[0]);
  if (!history) return 1;
  auto revision = resolve(*history, bench::option(args, "--rev", "HEAD"));
  if (!revision) {
    std::fprintf(stderr, "could not find the revision\n");
    return 1;
  }
  auto local = history->repo.local();
  history::FileRequest request{pos[1], history, *revision};
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  const bool with_git = bench::flag(args, "--git");
  std::vector<bench::Timing> ours, git;
  for (int i = 0; i < runs; ++i) {
    auto [cell, reader] = refresh::ResultCell<history::PathHistoryState>::create(history::PathHistoryState{});
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::process_cpu_ms();
    history::collect_path_history(local->get(), request, cell, never_superseded());
    const double ms = bench::ms_since(start);
    const double cpu = bench::process_cpu_ms() - cpu_start;
    const auto& outcome = reader.latest()->value().outcome;
    if (!outcome) {
      std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
      return 1;
    }
    std::printf("path-history results=%zu load_ms=%.1f cpu_ms=%.1f\n", outcome->entries.size(), ms, cpu);
    std::fflush(stdout);
    ours.push_back({ms, cpu});
    if (with_git) {
      auto g = bench::time_git(pos[0], {"log", "--follow", "--format=%H", revision->hex(), "--", pos[1]});
      std::printf("git log --follow load_ms=%.1f cpu_ms=%.1f\n", g.wall_ms, g.cpu_ms);
      git.push_back(g);
    }
  }
  if (with_git) bench::print_side_by_side("path-history", ours, git);
  return 0;
}

bench::Command blame_command("blame", "blame <path> <file> [--rev REV] [--runs N]", run_blame);
bench::Command search_command("search", "search <path> <query> [--runs N] [--git]", run_search);
bench::Command path_history_command("path-history", "path-history <path> <file> [--rev REV] [--runs N] [--git]",
                                    run_path_history);

}  // namespace
