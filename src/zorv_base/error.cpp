/*
 * Builds shared, immutable causes from either a ready text or an error code; neither kind
 * overrides source(), so each ends its chain of causes.
 */
#include "zorv_base/error.h"

#include <fmt/format.h>

namespace zorv_base {

namespace {

class TextError final : public ErrorSource {
 public:
  TextError(std::string message, std::string debug) : message_(std::move(message)), debug_(std::move(debug)) {}
  std::string message() const override { return message_; }
  // An empty debug text falls back to the message, quoted and escaped by `{:?}`.
  std::string debug() const override { return debug_.empty() ? fmt::format("{:?}", message_) : debug_; }

 private:
  std::string message_;
  std::string debug_;
};

class IoError final : public ErrorSource {
 public:
  explicit IoError(std::error_code code) : code_(code) {}
  std::string message() const override { return fmt::format("{} (os error {})", code_.message(), code_.value()); }
  // Doubled braces print as single ones, giving for example `Os { code: 2, message: "..." }`.
  std::string debug() const override { return fmt::format("Os {{ code: {}, message: {:?} }}", code_.value(), code_.message()); }

 private:
  std::error_code code_;
};

}  // namespace

BoxedError error_text(std::string message, std::string debug) {
  return std::make_shared<const TextError>(std::move(message), std::move(debug));
}

// The generic category is the one that reads values as POSIX errno numbers.
BoxedError io_error(int errno_value) { return io_error(std::error_code(errno_value, std::generic_category())); }

BoxedError io_error(std::error_code code) { return std::make_shared<const IoError>(code); }

}  // namespace zorv_base
