#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"
#include "platform/wakeup.h"

namespace varnoke::terminals {

// A first-in-first-out channel with any number of sending ends and one
// receiving end. Sending never waits; it fails only once the receiving end is
// gone. A message may also be sent ahead of everything still waiting, which
// it drops. The receiver learns when no sending end is left. A pollable
// channel's receiver can also wait for messages in poll(), beside other
// descriptors.
template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
    std::optional<platform::Wakeup> wakeup;  // pollable channels

    void changed_now() {
      changed.notify_one();
      if (wakeup) wakeup->signal();
    }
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
      state_->changed_now();
      return true;
    }

    // Drops every message still waiting and sends `message` in their place,
    // so that the receiver takes it next. False as send() answers.
    bool send_ahead(T message) {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.clear();
      state_->queue.push_back(std::move(message));
      state_->changed_now();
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
      if (--state_->senders == 0) state_->changed_now();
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

    // Of a pollable channel: readable (POLLIN) once a message has been sent
    // or the last sending end has gone since the last clear_wake().
    int wake_fd() const { return state_->wakeup ? state_->wakeup->fd() : -1; }
    // Call before looking at the queue, so that no message sent after the
    // look goes unnoticed.
    void clear_wake() {
      if (state_->wakeup) state_->wakeup->clear();
    }

    // Whether the next message satisfies `pred`, or no sending end is left
    // (without taking the message).
    template <class Pred>
    bool next_is_or_abandoned(Pred pred) {
      std::lock_guard lock(state_->mutex);
      return state_->senders == 0 || (!state_->queue.empty() && pred(state_->queue.front()));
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

  // The error is the system's text when no descriptor can be made.
  static Result<std::pair<Sender, Receiver>> make_pollable() {
    auto wakeup = platform::Wakeup::create();
    if (!wakeup) return wakeup.take_error();
    auto state = std::make_shared<State>();
    state->wakeup.emplace(std::move(*wakeup));
    return std::pair<Sender, Receiver>{Sender(state), Receiver(state)};
  }
};

}  // namespace varnoke::terminals
