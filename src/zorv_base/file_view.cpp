#include "zorv_base/file_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "zorv_base/file.h"

namespace zorv_base {

namespace {

// The leases' signal: a real-time one, so that breaks of several leases at once each arrive
// with their file; picked away from both ends of the range, where libraries take theirs.
int lease_signal() { return SIGRTMAX - 7; }

// One mapped file under a lease. The signal handler reads these without locks.
struct LeaseSlot {
  enum State : int { Free, Filling, Active, Busy, Closing };
  std::atomic<int> state{Free};
  std::atomic<int> fd{-1};
  std::atomic<uint8_t*> base{nullptr};
  std::atomic<size_t> size{0};
  std::atomic<bool> copied{false};
  std::atomic<bool> broken{false};  // a break came while the slot was busy
  std::atomic<int> releasing{0};    // threads giving pages back, which the copy waits for
};

constexpr int kSlots = 256;
LeaseSlot g_slots[kSlots];
struct sigaction g_previous {};

// Swaps the slot's mapping for a copy of its bytes at the same address and gives the lease up,
// unless someone else holds the slot or gives pages back: then whoever is last does it when
// done (`broken` set). Runs in the signal handler too: system calls and plain copying only.
void settle(LeaseSlot& slot) {
  slot.broken.store(true);
  int expected = LeaseSlot::Active;
  if (!slot.state.compare_exchange_strong(expected, LeaseSlot::Busy)) return;
  if (slot.releasing.load() > 0) {
    slot.state.store(LeaseSlot::Active);
    return;
  }
  slot.broken.store(false);
  uint8_t* base = slot.base.load();
  const size_t size = slot.size.load();
  if (!slot.copied.load()) {
    void* copy = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy != MAP_FAILED) {
      std::memcpy(copy, base, size);
      ::mprotect(copy, size, PROT_READ);
      if (::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, base) != MAP_FAILED) {
        slot.copied.store(true);
      } else {
        ::munmap(copy, size);
      }
    }
  }
  ::fcntl(slot.fd.load(), F_SETLEASE, F_UNLCK);
  slot.state.store(LeaseSlot::Active);
}

void on_lease_break(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  bool ours = false;
  if (info != nullptr && info->si_code == POLL_MSG) {
    for (LeaseSlot& slot : g_slots) {
      const int state = slot.state.load();
      if (state == LeaseSlot::Free || state == LeaseSlot::Filling || slot.fd.load() != info->si_fd) continue;
      ours = true;
      settle(slot);
    }
  }
  if (!ours) {
    if (g_previous.sa_flags & SA_SIGINFO) {
      if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(number, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
      g_previous.sa_handler(number);
    }
  }
  errno = saved_errno;
}

bool install_handler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_lease_break;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    return ::sigaction(lease_signal(), &action, &g_previous) == 0;
  }();
  return installed;
}

int claim_slot() {
  for (int i = 0; i < kSlots; ++i) {
    int expected = LeaseSlot::Free;
    if (g_slots[i].state.compare_exchange_strong(expected, LeaseSlot::Filling)) return i;
  }
  return -1;
}

// Runs `f` while no copy can be made, alongside other threads doing the same, and settles a
// break that came meanwhile afterwards.
template <class F>
void while_mapped(LeaseSlot& slot, F&& f) {
  for (;;) {
    slot.releasing.fetch_add(1);
    if (slot.state.load() == LeaseSlot::Active) break;
    slot.releasing.fetch_sub(1);
    std::this_thread::yield();  // the signal handler copies, on another thread
  }
  f();
  if (slot.releasing.fetch_sub(1) == 1 && slot.broken.load()) settle(slot);
}

// The mapped view of the open file `fd` of `size` bytes under a lease, or -1 (and the caller
// reads the file instead).
int map_leased(int fd, size_t size) {
  if (size == 0 || !install_handler()) return -1;
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) return -1;
  const int index = claim_slot();
  if (index < 0) {
    ::munmap(base, size);
    return -1;
  }
  LeaseSlot& slot = g_slots[index];
  slot.fd.store(fd);
  slot.base.store(static_cast<uint8_t*>(base));
  slot.size.store(size);
  slot.copied.store(false);
  slot.broken.store(false);
  slot.state.store(LeaseSlot::Active);
  struct stat st {};
  // The size is checked again under the lease: a truncation before it could leave the mapping
  // past the file's end.
  // The lease tells the thread that took it; the whole process is told instead, since that
  // thread may end long before the view.
  const f_owner_ex process{F_OWNER_PID, ::getpid()};
  if (::fcntl(fd, F_SETSIG, lease_signal()) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 ||
      ::fcntl(fd, F_SETOWN_EX, &process) != 0 || ::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != size) {
    int expected = LeaseSlot::Active;
    while (!slot.state.compare_exchange_weak(expected, LeaseSlot::Closing)) {
      expected = LeaseSlot::Active;
      std::this_thread::yield();
    }
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::munmap(base, size);
    slot.fd.store(-1);
    slot.state.store(LeaseSlot::Free);
    return -1;
  }
  return index;
}

}  // namespace

std::expected<FileView, std::error_code> FileView::open(const std::filesystem::path& path, Mode mode,
                                                        unsigned threads) {
  if (mode == Mode::Map) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st {};
    int index = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) index = map_leased(fd, size_t(st.st_size));
    if (index >= 0) {
      FileView view;
      view.slot_ = index;
      view.data_ = g_slots[index].base.load();
      view.size_ = g_slots[index].size.load();
      return view;
    }
    ::close(fd);
  }
  auto content = read_regular_file(path, std::numeric_limits<size_t>::max(), threads);
  if (!content) return std::unexpected(content.error());
  FileView view;
  view.copy_ = std::move(*content);
  view.data_ = reinterpret_cast<const uint8_t*>(view.copy_.data());
  view.size_ = view.copy_.size();
  return view;
}

FileView::FileView(FileView&& other) noexcept { *this = std::move(other); }

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this == &other) return *this;
  close();
  slot_ = std::exchange(other.slot_, -1);
  size_ = std::exchange(other.size_, 0);
  copy_ = std::move(other.copy_);
  data_ = slot_ >= 0 ? std::exchange(other.data_, nullptr) : reinterpret_cast<const uint8_t*>(copy_.data());
  other.data_ = nullptr;
  return *this;
}

FileView::~FileView() { close(); }

void FileView::close() {
  if (slot_ < 0) return;
  LeaseSlot& slot = g_slots[slot_];
  for (;;) {
    int expected = LeaseSlot::Active;
    if (slot.state.compare_exchange_weak(expected, LeaseSlot::Closing)) break;
    std::this_thread::yield();
  }
  const int fd = slot.fd.load();
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::munmap(slot.base.load(), slot.size.load());
  ::close(fd);
  slot.fd.store(-1);
  slot.state.store(LeaseSlot::Free);
  slot_ = -1;
}

std::span<const uint8_t> FileView::bytes() const { return {data_, size_}; }

bool FileView::mapped() const { return slot_ >= 0 && !g_slots[slot_].copied.load(); }

void FileView::release(size_t offset, size_t length) const {
  if (slot_ < 0 || offset >= size_) return;
  LeaseSlot& slot = g_slots[slot_];
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t begin = (offset + page - 1) / page * page;
  const size_t end = std::min(size_, offset + length) / page * page;
  if (end <= begin) return;
  // Never while a copy is made: the pages given back must not be those of a copy, which would
  // be lost.
  while_mapped(slot, [&] {
    if (!slot.copied.load()) ::madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
  });
}

}  // namespace zorv_base
