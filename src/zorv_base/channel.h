#pragma once

// An unbounded first-in first-out channel with any number of senders and one receiver. It
// closes for the receiver when every sender is gone, and for senders when the receiver is
// gone; messages still queued then are destroyed unread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorv_base {

template <class T>
class Channel {
  struct State {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender& operator=(const Sender& other) {
      if (this != &other) {
        detach();
        state_ = other.state_;
        attach();
      }
      return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        detach();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { detach(); }

    // Queues the message; false (and the message is destroyed) when the receiver is gone or
    // this sender was made empty.
    bool send(T message) const {
      if (!state_) return false;
      {
        std::lock_guard guard(state_->lock);
        if (state_->receiver) {
          state_->queue.push_back(std::move(message));
          state_->ready.notify_one();
          return true;
        }
      }
      return false;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard guard(state_->lock);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      {
        std::lock_guard guard(state_->lock);
        if (--state_->senders == 0) state_->ready.notify_all();
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    enum class Status { Message, Timeout, Closed };

    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        std::lock_guard guard(state_->lock);
        state_->receiver = false;
        dropped.swap(state_->queue);
      }
      // `dropped` is destroyed here, outside the lock.
    }

    // The next message; none when the channel is empty and every sender is gone.
    std::optional<T> recv() {
      std::unique_lock guard(state_->lock);
      state_->ready.wait(guard, [&] { return !state_->queue.empty() || state_->senders == 0; });
      return take();
    }

    // The next message, waiting at most until `deadline` (a past deadline takes only what is
    // already there).
    Status recv_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
      std::unique_lock guard(state_->lock);
      state_->ready.wait_until(guard, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
      out = take();
      if (out) return Status::Message;
      return state_->senders == 0 ? Status::Closed : Status::Timeout;
    }

    // A message that is already there.
    std::optional<T> try_recv() {
      std::lock_guard guard(state_->lock);
      return take();
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<T> take() {
      if (state_->queue.empty()) return std::nullopt;
      std::optional<T> out(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return out;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> create() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace zorv_base
