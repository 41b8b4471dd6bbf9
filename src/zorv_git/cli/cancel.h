#pragma once

// The channel of one operation: the I/O threads of its git children report their chunks on
// it, and the operation's handle sends the cancel message on it. It has many senders and one
// receiver, the CancelToken, which remembers once it has seen a cancel.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "zorv_base/channel.h"

namespace zorv_git::cli {

struct GitIoMessage {
  enum class Kind : uint8_t { Stdout, Stderr, Closed, Cancel };
  Kind kind = Kind::Cancel;
  std::string bytes;  // Stdout and Stderr: one chunk of 1 to 8192 bytes
  uint64_t run = 0;   // the run whose reader sent it (0 for Cancel)
};

using IoChannel = zorv_base::Channel<GitIoMessage>;
// One sending end; copies are further sending ends. Sending fails once the receiver is gone.
using IoSender = IoChannel::Sender;

// The sending end an operation's handle keeps. Dropping it does not cancel.
class CancelSender {
 public:
  CancelSender() = default;
  explicit CancelSender(IoSender sender) : sender_(std::move(sender)) {}
  void cancel() const { sender_.send(GitIoMessage{GitIoMessage::Kind::Cancel, {}, 0}); }

 private:
  IoSender sender_;
};

class CancelToken {
 public:
  CancelToken() : CancelToken(IoChannel::create()) {}

  IoSender sender() const { return sender_; }
  CancelSender cancel_sender() const { return CancelSender(sender_); }

  bool cancelled() const { return cancelled_; }
  void set_cancelled() { cancelled_ = true; }

  // Waits up to `timeout` (zero: only looks) for a cancel; true when one was seen, now or
  // before. Chunks left over from earlier runs are dropped.
  bool wait(std::chrono::nanoseconds timeout);

  enum class Recv : uint8_t { Message, Timeout, Disconnected };
  // The next message, waiting until `deadline` (for ever without one).
  Recv receive(std::optional<std::chrono::steady_clock::time_point> deadline, GitIoMessage& out);

 private:
  explicit CancelToken(std::pair<IoSender, IoChannel::Receiver> ends)
      : sender_(std::move(ends.first)), receiver_(std::move(ends.second)) {}

  // The token's own sender keeps the channel open while the token lives.
  IoSender sender_;
  IoChannel::Receiver receiver_;
  bool cancelled_ = false;
};

}  // namespace zorv_git::cli
