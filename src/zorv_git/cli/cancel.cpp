#include "zorv_git/cli/cancel.h"

namespace zorv_git::cli {

IoSender::IoSender(std::shared_ptr<detail::IoQueue> queue) : queue_(std::move(queue)) {
  if (queue_) {
    std::lock_guard guard(queue_->lock);
    ++queue_->senders;
  }
}

IoSender::IoSender(const IoSender& other) : IoSender(other.queue_) {}

IoSender& IoSender::operator=(const IoSender& other) {
  if (this != &other) *this = IoSender(other);
  return *this;
}

IoSender::IoSender(IoSender&& other) noexcept : queue_(std::move(other.queue_)) {}

IoSender& IoSender::operator=(IoSender&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

IoSender::~IoSender() { release(); }

void IoSender::release() {
  if (!queue_) return;
  {
    std::lock_guard guard(queue_->lock);
    --queue_->senders;
  }
  queue_->arrived.notify_all();
  queue_.reset();
}

bool IoSender::send(GitIoMessage message) const {
  if (!queue_) return false;
  {
    std::lock_guard guard(queue_->lock);
    if (!queue_->receiver) return false;
    queue_->messages.push_back(std::move(message));
  }
  queue_->arrived.notify_one();
  return true;
}

CancelToken::CancelToken() : queue_(std::make_shared<detail::IoQueue>()), sender_(queue_) {}

CancelToken::~CancelToken() {
  if (!queue_) return;
  std::lock_guard guard(queue_->lock);
  queue_->receiver = false;
  queue_->messages.clear();
}

CancelToken::Recv CancelToken::receive(std::optional<std::chrono::steady_clock::time_point> deadline,
                                       GitIoMessage& out) {
  std::unique_lock guard(queue_->lock);
  auto ready = [&] { return !queue_->messages.empty() || queue_->senders == 0; };
  if (deadline) {
    queue_->arrived.wait_until(guard, *deadline, ready);
  } else {
    queue_->arrived.wait(guard, ready);
  }
  if (!queue_->messages.empty()) {
    out = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return Recv::Message;
  }
  return queue_->senders == 0 ? Recv::Disconnected : Recv::Timeout;
}

bool CancelToken::wait(std::chrono::nanoseconds timeout) {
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
