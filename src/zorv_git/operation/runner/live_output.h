#pragma once

// What a running operation has written on standard error so far, decoded as UTF-8 with the
// credentials of addresses hidden. The runner only ever appends to one text, so a published
// value is a length of it: a reader takes what is new since the length it saw last, and
// neither side copies or cleans the whole output again for each chunk.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_git::operation {

class LiveOutput {
 public:
  LiveOutput() = default;

  uint64_t size() const { return end_; }
  // Bytes [from, from + max) of the text, cut at the end of this value.
  std::string since(uint64_t from, size_t max = std::numeric_limits<size_t>::max()) const;
  std::string text() const { return since(0); }

 private:
  friend class LiveOutputWriter;
  struct Shared {
    mutable std::mutex lock;
    std::string text;
  };
  LiveOutput(std::shared_ptr<const Shared> shared, uint64_t end) : shared_(std::move(shared)), end_(end) {}

  std::shared_ptr<const Shared> shared_;
  uint64_t end_ = 0;
};

// The runner's end. An unfinished character and an unfinished word wait for the next chunk:
// an address is redacted only once it is whole, and it ends at white space or a quote.
class LiveOutputWriter {
 public:
  // Appends what of `chunk` can be shown; the new value, or none when nothing could be.
  std::optional<LiveOutput> add(std::string_view chunk);
  // Appends what was held back, once no more output comes.
  std::optional<LiveOutput> flush();

 private:
  std::optional<LiveOutput> append(std::string_view decoded);

  std::shared_ptr<LiveOutput::Shared> shared_ = std::make_shared<LiveOutput::Shared>();
  uint64_t size_ = 0;
  std::string undecoded_;  // the start of a character that the chunk's end split
  std::string word_;       // decoded text after the last character that ends an address
};

}  // namespace zorv_git::operation
