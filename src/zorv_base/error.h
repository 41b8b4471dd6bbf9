#pragma once

#include <memory>
#include <string>
#include <system_error>

namespace zorv_base {

// A type-erased error held as the cause of another: its display text, its debug form and,
// when it has one, its own cause.
class ErrorSource {
 public:
  virtual ~ErrorSource() = default;
  virtual std::string message() const = 0;
  virtual std::string debug() const { return message(); }
  virtual const ErrorSource* source() const { return nullptr; }
};

// Causes are shared, never copied, so an error can be published to several threads.
using BoxedError = std::shared_ptr<const ErrorSource>;

// A cause known only by its text (for example a library's error message).
BoxedError error_text(std::string message, std::string debug = {});

// An operating-system error from an errno value; its text is the system's description.
BoxedError io_error(int errno_value);
BoxedError io_error(std::error_code code);

// Wraps any value with message() and debug() as a cause.
template <class E>
class BoxedValue final : public ErrorSource {
 public:
  explicit BoxedValue(E value) : value_(std::move(value)) {}
  std::string message() const override { return value_.message(); }
  std::string debug() const override { return value_.debug(); }
  const ErrorSource* source() const override {
    if constexpr (requires(const E& e) { e.source(); }) {
      return value_.source();
    } else {
      return nullptr;
    }
  }
  const E& value() const { return value_; }

 private:
  E value_;
};

template <class E>
BoxedError box_error(E value) {
  return std::make_shared<const BoxedValue<E>>(std::move(value));
}

// The display texts of an error and its causes, joined by ": " (for log lines).
template <class E>
std::string message_chain(const E& error) {
  std::string out = error.message();
  for (const ErrorSource* cause = error.source(); cause != nullptr; cause = cause->source()) {
    out += ": ";
    out += cause->message();
  }
  return out;
}

}  // namespace zorv_base
