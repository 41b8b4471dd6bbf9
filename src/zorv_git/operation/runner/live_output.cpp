#include "zorv_git/operation/runner/live_output.h"

#include <algorithm>

#include "zorv_base/utf8.h"
#include "zorv_base/utf8_stream.h"
#include "zorv_git/cli/redact.h"

namespace zorv_git::operation {

std::string LiveOutput::since(uint64_t from, size_t max) const {
  if (!shared_ || from >= end_) return {};
  const uint64_t count = std::min<uint64_t>(end_ - from, max);
  std::lock_guard guard(shared_->lock);
  return shared_->text.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

std::optional<LiveOutput> LiveOutputWriter::add(std::string_view chunk) {
  undecoded_.append(chunk);
  const size_t held = zorv_base::utf8_unfinished_suffix(undecoded_);
  std::string decoded = zorv_base::lossy_utf8(std::string_view(undecoded_).substr(0, undecoded_.size() - held));
  undecoded_.erase(0, undecoded_.size() - held);

  // Only the new text is searched for the end of the word that is being written.
  size_t cut = decoded.size();
  while (cut > 0 && !cli::ends_address(decoded[cut - 1])) --cut;
  if (cut == 0) {
    word_ += decoded;
    return std::nullopt;
  }
  std::string ready = std::move(word_);
  ready.append(decoded, 0, cut);
  word_.assign(decoded, cut);
  return append(cli::redact_credentials(ready));
}

std::optional<LiveOutput> LiveOutputWriter::flush() {
  std::string rest = std::move(word_);
  word_.clear();
  rest += zorv_base::lossy_utf8(undecoded_);
  undecoded_.clear();
  if (rest.empty()) return std::nullopt;
  return append(cli::redact_credentials(rest));
}

std::optional<LiveOutput> LiveOutputWriter::append(std::string_view redacted) {
  if (redacted.empty()) return std::nullopt;
  {
    std::lock_guard guard(shared_->lock);
    shared_->text.append(redacted);
  }
  size_ += redacted.size();
  return LiveOutput(shared_, size_);
}

}  // namespace zorv_git::operation
