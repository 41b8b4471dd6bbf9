#pragma once

// SharedString: immutable text shared by reference counting. A string literal is kept without
// copying; any other text is copied once into a shared block. Copies never copy the text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace frame {

class SharedString {
 public:
  SharedString() = default;
  // A string literal: kept by pointer, never copied or freed.
  template <size_t N>
  SharedString(const char (&literal)[N]) : data_(literal), size_(N - 1) {}  // NOLINT: texts convert
  SharedString(std::string_view text);                                       // NOLINT: copied
  SharedString(const std::string& text) : SharedString(std::string_view(text)) {}  // NOLINT
  SharedString(std::string&& text) : SharedString(std::string_view(text)) {}        // NOLINT

  SharedString(const SharedString& other) noexcept : data_(other.data_), size_(other.size_), block_(other.block_) {
    retain();
  }
  SharedString(SharedString&& other) noexcept : data_(other.data_), size_(other.size_), block_(other.block_) {
    other.data_ = "";
    other.size_ = 0;
    other.block_ = nullptr;
  }
  SharedString& operator=(const SharedString& other) noexcept {
    if (this != &other) {
      SharedString copy(other);
      swap(copy);
    }
    return *this;
  }
  SharedString& operator=(SharedString&& other) noexcept {
    if (this != &other) {
      SharedString moved(std::move(other));
      swap(moved);
    }
    return *this;
  }
  ~SharedString() { release(); }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string str() const { return std::string(view()); }

  // Whether both hold the very same storage (not just equal text).
  bool same_storage(const SharedString& other) const { return data_ == other.data_ && size_ == other.size_; }

  void swap(SharedString& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(block_, other.block_);
  }

  friend bool operator==(const SharedString& a, const SharedString& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }
  template <size_t N>
  friend bool operator==(const SharedString& a, const char (&b)[N]) {
    return a.view() == std::string_view(b, N - 1);
  }
  friend auto operator<=>(const SharedString& a, const SharedString& b) { return a.view() <=> b.view(); }

 private:
  struct Block {
    std::atomic<uint32_t> refs;
  };
  void retain() const {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release();

  const char* data_ = "";
  size_t size_ = 0;
  Block* block_ = nullptr;
};

// FNV-1a over the bytes: stable within and across runs.
uint64_t hash_bytes(std::string_view bytes, uint64_t seed = 14695981039346656037ull);
// Eight bytes a step, for the caches that hash every new text: well mixed, but only stable
// within one build.
uint64_t hash_text(std::string_view bytes, uint64_t seed = 0);

}  // namespace frame

template <>
struct std::hash<frame::SharedString> {
  size_t operator()(const frame::SharedString& s) const { return frame::hash_bytes(s.view()); }
};
