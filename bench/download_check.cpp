// zorv-bench download-check [--mib N] [--runs N]: checks a download of N MiB against its feed
// entry (size, then SHA-256 in 64 KiB chunks) and reports the throughput and the peak memory,
// which stays far below the file's size because the file is never read whole.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <openssl/evp.h>

#include "bench.h"
#include "zorv_update/feed.h"

namespace {

int run_download_check(std::span<const std::string> args) {
  const size_t mib = std::stoul(bench::option(args, "--mib", "512"));
  const int runs = std::stoi(bench::option(args, "--runs", "3"));
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("zorv-bench-download-" + std::to_string(::getpid()));

  // A file of random bytes and its digest, computed here in one go.
  zorv_update::UpdateFeed feed;
  {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
    std::ofstream out(file, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (size_t i = 0; i < mib; ++i) {
      for (uint64_t& word : chunk) word = rng();
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
      EVP_DigestUpdate(context, chunk.data(), chunk.size() * 8);
    }
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, feed.sha256.data(), &length);
    EVP_MD_CTX_free(context);
    feed.size = mib << 20;
  }
  size_t rss_before = bench::rss_bytes();
  int status = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto matches = zorv_update::download_matches(file, feed);
    double ms = bench::ms_since(start);
    if (!matches || !*matches) {
      std::fprintf(stderr, "download-check: the file did not match\n");
      status = 1;
      break;
    }
    std::printf("download-check mib=%zu check_ms=%.1f mib_per_s=%.0f rss_growth_kib=%zd\n", mib, ms,
                static_cast<double>(mib) / (ms / 1000.0),
                (static_cast<ssize_t>(bench::rss_bytes()) - static_cast<ssize_t>(rss_before)) / 1024);
  }
  std::filesystem::remove(file);
  return status;
}

bench::Command download_check_command("download-check", "download-check [--mib N] [--runs N]", run_download_check);

}  // namespace
