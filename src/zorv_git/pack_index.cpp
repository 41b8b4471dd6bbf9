#include "zorv_git/pack_index.h"

#include <fcntl.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "zorv_git/error.h"

namespace zorv_git {

namespace {

constexpr uint64_t kPackIndexHashes = 2 * 20;  // the pack's hash and the index's own
// git follows no longer chain of borrowed folders.
constexpr int kAlternatesDepth = 5;

uint32_t index_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::optional<std::string> index_file_fault(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;  // gone meanwhile, or unreadable: the library says so
  struct stat st {};
  uint8_t head[kPackIndexHead];
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return pack_index_fault({head, static_cast<size_t>(got)}, static_cast<uint64_t>(st.st_size), path);
}

std::optional<std::string> damaged_in(const std::filesystem::path& objects, int depth) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(objects / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".idx") continue;
    if (auto fault = index_file_fault(it->path())) return fault;
  }
  if (depth >= kAlternatesDepth) return std::nullopt;
  std::ifstream alternates(objects / "info" / "alternates");
  for (std::string line; std::getline(alternates, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (auto fault = damaged_in(objects / line, depth + 1)) return fault;
  }
  return std::nullopt;
}

// An object database that answers every read with the reason it cannot be read.
struct Refusing {
  git_odb_backend base;  // first, so that libgit2's pointer is ours
  std::string why;
};

int refuse(git_odb_backend* b) {
  git_error_set_str(GIT_ERROR_ODB, reinterpret_cast<Refusing*>(b)->why.c_str());
  return GIT_ERROR;
}

}  // namespace

std::optional<std::string> pack_index_fault(std::span<const uint8_t> head, uint64_t size,
                                            const std::filesystem::path& path) {
  auto fault = [&](std::string before, std::string after = {}) { return before + path_text(path) + after; };
  if (size < 256 * 4 + kPackIndexHashes || head.size() < std::min<uint64_t>(size, kPackIndexHead))
    return fault("index file ", " is too small");
  const bool v2 = std::memcmp(head.data(), "\377tOc", 4) == 0;
  if (v2 && index_u32(head.data() + 4) != 2)
    return fault("index file ", " is version " + std::to_string(index_u32(head.data() + 4)) + " and is not supported");
  const uint8_t* fanout = head.data() + (v2 ? 8 : 0);
  uint64_t count = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t n = index_u32(fanout + i * 4);
    if (n < count) return fault("non-monotonic index ");
    count = n;
  }
  if (!v2) {
    if (size != 256 * 4 + kPackIndexHashes + count * 24) return fault("wrong index v1 file size in ");
    return std::nullopt;
  }
  // Each object's id, checksum and offset; 8 more bytes for each but one where offsets are large.
  const uint64_t least = kPackIndexHead + kPackIndexHashes + count * 28;
  const uint64_t most = least + (count > 0 ? (count - 1) * 8 : 0);
  if (size < least || size > most) return fault("wrong index v2 file size in ");
  return std::nullopt;
}

std::optional<std::string> damaged_pack_index(const std::filesystem::path& objects) { return damaged_in(objects, 0); }

void guard_object_database(git_repository* repo) {
  auto fault = damaged_pack_index(std::filesystem::path(git_repository_commondir(repo)) / "objects");
  if (!fault) return;
  git_odb* odb = nullptr;
  if (git_odb_new(&odb) != 0) {
    git_error_clear();
    return;
  }
  auto* backend = new Refusing;
  git_odb_init_backend(&backend->base, GIT_ODB_BACKEND_VERSION);
  backend->why = std::move(*fault);
  backend->base.read = [](void**, size_t*, git_object_t*, git_odb_backend* b, const git_oid*) { return refuse(b); };
  backend->base.read_prefix = [](git_oid*, void**, size_t*, git_object_t*, git_odb_backend* b, const git_oid*,
                                 size_t) { return refuse(b); };
  backend->base.read_header = [](size_t*, git_object_t*, git_odb_backend* b, const git_oid*) { return refuse(b); };
  backend->base.exists = [](git_odb_backend*, const git_oid*) { return 0; };
  backend->base.exists_prefix = [](git_oid*, git_odb_backend* b, const git_oid*, size_t) { return refuse(b); };
  backend->base.foreach = [](git_odb_backend* b, git_odb_foreach_cb, void*) { return refuse(b); };
  backend->base.free = [](git_odb_backend* b) { delete reinterpret_cast<Refusing*>(b); };
  if (git_odb_add_backend(odb, &backend->base, 1) != 0) {
    delete backend;
  } else if (git_repository_set_odb(repo, odb) != 0) {
    git_error_clear();
  }
  git_odb_free(odb);  // the repository holds it now
}

}  // namespace zorv_git
