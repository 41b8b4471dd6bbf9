#pragma once

// A regular file's bytes, read-only, for files that are large and mostly left unread (the
// commit-graph). Where the system allows, the file is mapped and a read lease is taken on it:
// whoever then opens it for writing or truncates it waits until the mapping has been swapped
// for a copy of the bytes, so the view never faults and always holds the file as it was opened.
// A file replaced by another (renamed over) keeps its old bytes in the view. Where no lease can
// be had (another owner, a file system without leases, a file open for writing), the bytes are
// read into memory of the view's own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace zorv_base {

class FileView {
 public:
  enum class Mode : uint8_t { Map, Read };

  // The bytes of the regular file at `path`, with the errors of read_regular_file. `Read` never
  // maps; a large file is then read in `threads` slices at once.
  static std::expected<FileView, std::error_code> open(const std::filesystem::path& path, Mode mode = Mode::Map,
                                                       unsigned threads = 1);

  FileView() = default;
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  // Stays at the same address for the view's life, a swap for a copy included.
  std::span<const uint8_t> bytes() const;
  // The bytes are still the file's pages (not yet copied, nor read into memory).
  bool mapped() const;
  // The mapping's pages wholly inside [offset, offset + length) leave this process's memory;
  // they are read from the file again when next read. Nothing happens to a copy. Several
  // threads may do this at once.
  void release(size_t offset, size_t length) const;

 private:
  void close();

  int slot_ = -1;      // the lease's slot while mapped
  std::string copy_;   // the bytes when read
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zorv_base
