// Driver for fuzz targets built with GCC: replays every file of the corpus folders given on
// the command line, then feeds mutations of them for ZORV_FUZZ_SECONDS seconds (default 0).
// A crash or sanitizer report fails the run.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Binary mode and stream iterators keep each byte as it is, line feeds and zero bytes included.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Applies one to four random edits in place. `corpus` must not be empty, since the splice case
// takes a remainder by its size; main sees to that.
void mutate(std::string& s, std::mt19937_64& rng, const std::vector<std::string>& corpus) {
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(s.begin() + static_cast<long>(s.empty() ? 0 : rng() % (s.size() + 1)), static_cast<char>(rng()));
        break;
      case 2:
        // Both erase and substr stop at the end of the string, so a length that runs past it needs
        // no check.
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 4);
        break;
      case 3: {
        const std::string& other = corpus[rng() % corpus.size()];
        if (!other.empty()) {
          size_t at = rng() % other.size();
          s.insert(s.empty() ? 0 : rng() % s.size(), other.substr(at, 1 + rng() % 8));
        }
        break;
      }
      case 4:
        // The literal holds 17 characters counting the written zero byte, so the index 0 to 16 can
        // pick that one too.
        if (!s.empty()) s[rng() % s.size()] = "\"'\\ :-<>()*?[]\n\t\0"[rng() % 17];
        break;
      default:
        if (s.size() > 1) {
          size_t a = rng() % s.size();
          // Repeats a piece right where it stands: "abcd" with a = 1 and two characters becomes
          // "abcbcd".
          s.insert(a, s.substr(a, 1 + rng() % 8));
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
      if (entry.is_regular_file()) corpus.push_back(read_all(entry.path()));
    }
  }
  // One empty input keeps the remainders by corpus.size() below from dividing by zero.
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& input : corpus) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  const char* secs = std::getenv("ZORV_FUZZ_SECONDS");
  double seconds = secs ? std::atof(secs) : 0.0;
  // A fixed seed repeats the same choices as long as the files load in the same order.
  std::mt19937_64 rng(0x5eed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  size_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    // The clock is read once per 256 inputs, so a run may pass its end by part of a batch.
    for (int k = 0; k < 256; ++k, ++runs) {
      std::string s = corpus[rng() % corpus.size()];
      mutate(s, rng, corpus);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
  std::printf("fuzz: %zu corpus inputs, %zu mutations\n", corpus.size(), runs);
  return 0;
}
