// zorv-bench highlight [--lines N] [--runs N] [--language rust|typescript] [--file PATH]:
// highlights a whole file: a generated Rust and TypeScript file of N lines each (default
// 10,000), or the file given, in the language its path names. Query compilation is paid once
// before the runs and reported apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "zorv_syntax/config.h"
#include "zorv_syntax/highlight.h"

namespace {

using zorv_syntax::Language;

// One block of ordinary code per language; `{n}` becomes the block's number so that names vary.
constexpr const char* kRustBlock = R"code(/// A record kept by the store number {n}.
#[derive(Debug, Clone, PartialEq)]
pub struct Record{n} {
    id: u64,
    name: String,
    tags: Vec<&'static str>,
}

impl Record{n} {
    pub fn new(id: u64, name: &str) -> Self {
        Self { id, name: name.to_string(), tags: vec!["a", "b\tc"] }
    }

    /* Looks the record up; returns None when it is missing. */
    pub fn find(items: &[Record{n}], id: u64) -> Option<&Record{n}> {
        items.iter().find(|r| r.id == id && !r.name.is_empty())
    }
}

fn total_{n}(values: &[i64]) -> Result<i64, std::num::TryFromIntError> {
    let mut sum: i64 = 0;
    for (i, v) in values.iter().enumerate() {
        if i % 2 == 0 { sum += *v * 3; } else { sum -= 0x1f; }
    }
    println!("total {} = {}", {n}, sum);
    Ok(sum)
}
)code";

// Each `{n}` is replaced, wherever it stands, so `${{n}}` in the template string below becomes
// `${7}` in block 7, while `${sum}` stays as it is. The block must end with a newline, because
// generate() cuts it at newlines.
constexpr const char* kTypeScriptBlock = R"code(/** A record kept by the store number {n}. */
export interface Record{n} {
  id: number;
  name: string;
  tags?: readonly string[];
}

export class Store{n}<T extends Record{n}> {
  private readonly items = new Map<number, T>();

  constructor(private readonly label: string = "store-{n}") {}

  // Adds the item unless one with its id is there.
  add(item: T): boolean {
    if (this.items.has(item.id)) return false;
    this.items.set(item.id, item);
    return true;
  }

  find(id: number): T | undefined {
    return this.items.get(id) ?? undefined;
  }
}

export async function total{n}(values: number[]): Promise<number> {
  let sum = 0;
  for (const [i, v] of values.entries()) {
    sum += i % 2 === 0 ? v * 3 : -0x1f;
  }
  console.log(`total ${{n}} = ${sum}`);
  return sum;
}
)code";

// Exactly `lines` lines of blocks one after the other.
std::string generate(std::string_view block, size_t lines) {
  std::string text;
  size_t count = 0;
  // The count is tested here and in the inner loop, so the text can stop in the middle of a block.
  // With 10,000 lines of the 32-line TypeScript block, blocks 0 to 311 give 9,984 lines and block
  // 312 gives only its first 16.
  for (size_t n = 0; count < lines; ++n) {
    for (size_t at = 0; at < block.size() && count < lines;) {
      // The + 1 keeps the newline in the line and puts `end` at the start of the next one. It
      // relies on a newline being found: npos + 1 would wrap to 0 and send `at` back to the start
      // of the block.
      size_t end = block.find('\n', at) + 1;
      std::string line(block.substr(at, end - at));
      // The search goes on from the place just filled in; digits can't form a new `{n}`, so the
      // loop ends.
      for (size_t i = line.find("{n}"); i != std::string::npos; i = line.find("{n}", i)) {
        line.replace(i, 3, std::to_string(n));
      }
      text += line;
      ++count;
      at = end;
    }
  }
  return text;
}

int run_one(const std::string& label, Language language, const std::string& text, int runs) {
  auto start = std::chrono::steady_clock::now();
  // The two separate steps below take this config, while highlight() is given the language alone.
  const zorv_syntax::HighlightConfig* config = zorv_syntax::HighlightConfig::for_language(language);
  const double compile_ms = bench::ms_since(start);
  if (!config) {
    std::fprintf(stderr, "%s: the highlight query does not compile\n", label.c_str());
    return 1;
  }
  // A single range over the whole text, shared by highlight() and colour_ranges() so that both
  // colour the same amount.
  const zorv_syntax::LineRange whole[] = {zorv_syntax::kWholeText};
  // Nothing here sets the flag; the calls just need one.
  const zorv_syntax::CancelFlag cancel;
  std::vector<double> totals, parses, colours;
  size_t spans = 0;
  for (int i = 0; i < runs; ++i) {
    start = std::chrono::steady_clock::now();
    auto h = zorv_syntax::highlight(language, text, whole, cancel);
    totals.push_back(bench::ms_since(start));
    if (!h) return 1;
    // Overwritten by each run, so the summary shows the count of the last one.
    spans = h->spans.size();

    // The same work in its two steps, to see where the time goes.
    start = std::chrono::steady_clock::now();
    auto tree = zorv_syntax::parse_whole(*config, text, cancel);
    parses.push_back(bench::ms_since(start));
    if (!tree) return 1;
    start = std::chrono::steady_clock::now();
    // The first * opens the result checked above, the second reaches the tree it holds.
    auto coloured = zorv_syntax::colour_ranges(*config, **tree, text, whole, cancel);
    colours.push_back(bench::ms_since(start));
    if (!coloured) return 1;
  }
  // Takes its vector by value, so sorting leaves the caller's order alone. An even count gives the
  // upper middle value: of 4 runs, the third smallest. It needs at least one value, which the
  // lower bound on --runs in run_highlight ensures.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // Counts newlines, so a last line without one is left out: "a\nb" counts as 1.
  const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // The parse and colour medians come from a second pass over the text and are each taken alone,
  // so they need not add up to median_ms.
  std::printf(
      "highlight %s lines=%zu bytes=%zu spans=%zu query_compile_ms=%.1f min_ms=%.1f median_ms=%.1f "
      "parse_median_ms=%.1f colour_median_ms=%.1f\n",
      label.c_str(), lines, text.size(), spans, compile_ms, *std::min_element(totals.begin(), totals.end()),
      median(totals), median(parses), median(colours));
  return 0;
}

int run_highlight(std::span<const std::string> args) {
  const size_t lines = std::stoul(bench::option(args, "--lines", "10000"));
  // Zero or a negative number becomes 1, since run_one reads the minimum and the medians of its
  // timings and these must not be empty.
  const int runs = std::max(1, std::stoi(bench::option(args, "--runs", "9")));
  const std::string file = bench::option(args, "--file", "");
  // A given file takes precedence: --language is then not looked at and --lines has no effect.
  if (!file.empty()) {
    const auto language = Language::from_path(file);
    if (!language) {
      std::fprintf(stderr, "%s: no language for this path\n", file.c_str());
      return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    return run_one(file, *language, text.str(), runs);
  }
  const std::string only = bench::option(args, "--language", "");
  int status = 0;
  // Statuses are joined with |=, so a failure in Rust still lets TypeScript run and the command
  // ends with 1 if either failed.
  if (only.empty() || only == "rust") status |= run_one("rust", Language::Rust, generate(kRustBlock, lines), runs);
  if (only.empty() || only == "typescript") {
    status |= run_one("typescript", Language::TypeScript, generate(kTypeScriptBlock, lines), runs);
  }
  return status;
}

bench::Command highlight_command("highlight",
                                 "highlight [--lines N] [--runs N] [--language rust|typescript] [--file PATH]",
                                 run_highlight);

}  // namespace
