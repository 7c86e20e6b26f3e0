#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace varnoke::terminals {

// An unbounded first-in-first-out channel with any number of sending ends and
// one receiving end. Sending never waits; it fails only once the receiving
// end is gone. The receiver learns when no sending end is left.
template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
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

    // False when the receiving end no longer exists.
    bool send(T message) {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
      state_->changed.notify_one();
      return true;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->changed.notify_one();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }

    // The next message without waiting; nothing when none is waiting.
    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      return pop();
    }

    // The next message, waiting for it; nothing once the queue is empty and
    // no sending end is left.
    std::optional<T> receive() {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
      return pop();
    }

    // Waits at most `timeout` until a message is waiting (without taking it).
    void wait_for(std::chrono::milliseconds timeout) {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, timeout, [&] { return !state_->queue.empty(); });
    }

    // Whether a waiting message satisfies `pred`, or no sending end is left.
    template <class Pred>
    bool waiting_or_abandoned(Pred pred) {
      std::lock_guard lock(state_->mutex);
      if (state_->senders == 0) return true;
      for (const T& message : state_->queue) {
        if (pred(message)) return true;
      }
      return false;
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<T> pop() {
      if (state_->queue.empty()) return std::nullopt;
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      return message;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace varnoke::terminals
