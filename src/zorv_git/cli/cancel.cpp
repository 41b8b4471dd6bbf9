/*
 * Reads an operation's channel for the code that runs it: receive() takes one message and tells a
 * passed deadline from a closed channel, and wait() builds on it to look for a cancel alone.
 */
#include "zorv_git/cli/cancel.h"

namespace zorv_git::cli {

CancelToken::Recv CancelToken::receive(std::optional<std::chrono::steady_clock::time_point> deadline,
                                       GitIoMessage& out) {
  std::optional<GitIoMessage> message;
  if (deadline) {
    switch (receiver_.recv_until(*deadline, message)) {
      case IoChannel::Receiver::Status::Message: break;
      case IoChannel::Receiver::Status::Timeout: return Recv::Timeout;
      case IoChannel::Receiver::Status::Closed: return Recv::Disconnected;
    }
  } else {
    message = receiver_.recv();
  }
  if (!message) return Recv::Disconnected;
  out = std::move(*message);
  return Recv::Message;
}

bool CancelToken::wait(std::chrono::nanoseconds timeout) {
  // One fixed deadline covers the whole loop, so chunks dropped on the way do not lengthen the
  // wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (cancelled_) return true;
  while (true) {
    GitIoMessage message;
    if (receive(deadline, message) != Recv::Message) return false;
    if (message.kind == GitIoMessage::Kind::Cancel) {
      cancelled_ = true;
      return true;
    }
  }
}

}  // namespace zorv_git::cli
