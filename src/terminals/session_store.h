#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "terminals/channel.h"

namespace varnoke::terminals {

// Input a session holds that its terminal has not taken yet, in bytes: what
// waits in its channel and what its thread is still writing. It is bounded,
// so that a terminal whose program reads nothing cannot make the program
// hold more and more of what is typed or pasted into it.
class PendingInput {
 public:
  static constexpr size_t kLimit = size_t{8} << 20;

  // Counts `bytes` more; false, counting nothing, when that would pass the limit.
  bool add(size_t bytes) {
    size_t held = held_.load();
    do {
      if (bytes > kLimit - held) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
  }
  // `bytes` of what was counted went to the terminal, or were dropped.
  void done(size_t bytes) { held_.fetch_sub(bytes); }

 private:
  std::atomic<size_t> held_{0};
};

// What a session's threads and its store entry share: whether the session
// may still send events under its id (a session replaced by a newer one with
// the same id, or ended with the application, falls silent), and the input
// it holds.
struct SessionMark {
  std::atomic<bool> silenced{false};
  PendingInput input;
};

// The threads of a store's sessions. Each is joined once it has ended (when
// the next one starts) or when the application ends: wait_all() returns only
// after every thread has fully exited, its thread-local state (the crypto
// library's included) released, so nothing a session used outlives the store.
class SessionThreads {
 public:
  SessionThreads() = default;
  SessionThreads(const SessionThreads&) = delete;
  SessionThreads& operator=(const SessionThreads&) = delete;
  ~SessionThreads() { wait_all(); }

  // Starts `body` on a new thread. Fails with the system's text when the
  // thread cannot be made.
  Status start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    join_ended();
    threads_.reserve(threads_.size() + 1);  // the push below cannot throw
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([body = std::move(body), ended]() mutable {
        {
          auto run = std::move(body);
          run();
        }  // everything the session held is released before it counts as ended
        ended->store(true);
      });
      threads_.push_back(Running{std::move(thread), std::move(ended)});
    } catch (const std::system_error& e) {
      return make_error(e.what());
    }
    return unit;
  }

  // Waits until every thread started so far has exited.
  void wait_all() {
    std::vector<Running> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (Running& r : all) r.thread.join();
  }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  // Joins the threads whose body has returned (at most a brief wait for
  // their exit).
  void join_ended() {
    std::erase_if(threads_, [](Running& r) {
      if (!r.ended->load()) return false;
      r.thread.join();
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Running> threads_;
};

// A message to a terminal session's thread: what the user typed (sent as its
// UTF-8 bytes), a new window size, or the end of the session. `Size` is the
// width the session's terminal takes for columns and rows.
template <class Size>
struct TerminalCommand {
  enum class Kind { Data, Resize, Close };
  Kind kind = Kind::Close;
  std::string data;  // Data
  Size cols = 0;     // Resize
  Size rows = 0;

  static TerminalCommand input(std::string text) {
    TerminalCommand command;
    command.kind = Kind::Data;
    command.data = std::move(text);
    return command;
  }
  static TerminalCommand resize(Size cols, Size rows) {
    TerminalCommand command;
    command.kind = Kind::Resize;
    command.cols = cols;
    command.rows = rows;
    return command;
  }
  static TerminalCommand close() { return {}; }

  // The bytes of input it carries.
  size_t input_bytes() const { return kind == Kind::Data ? data.size() : 0; }
};

// Session id -> the sending end of that session's command channel and the
// window that opened it, behind one lock that is held only for a look-up, an
// insert, a removal or a send (which never waits). `Message` is a session's
// command type with a `static Message close()` and `input_bytes()`.
//
// A session is told to close ahead of everything it has not applied yet:
// the input still waiting is dropped, so that a closed terminal types nothing
// more into its shell.
//
// A session lives no longer than its window: the window's close ends the
// sessions it opened (close_window), and one whose opening ends after the
// close is not registered. Both happen under the lock, and the window counts
// as gone before close_window runs, so no session slips between them.
template <class Message>
class SessionStore {
 public:
  static constexpr const char* kChannelClosed = "sending on a closed channel";
  static constexpr const char* kWindowGone = "the window that opened the session has closed";
  static constexpr const char* kInputFull =
      "Terminal chưa nhận hết dữ liệu đã gửi (tối đa 8 MiB đang chờ), lần ghi này bị bỏ qua";

  using Sender = typename Channel<Message>::Sender;

  SessionStore() = default;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The application ends: every session is told to close and falls silent,
  // and the store waits until their threads are done.
  ~SessionStore() {
    std::unordered_map<std::string, Entry> entries;
    {
      std::lock_guard lock(mutex_);
      entries.swap(sessions_);
    }
    for (auto& [id, entry] : entries) {
      entry.mark->silenced = true;
      entry.sender.send_ahead(Message::close());
    }
    entries.clear();
    threads_.wait_all();
  }

  // Registers a new session of the window `caller` under `id` and, under the
  // same lock, runs `start_threads` (which starts the session's threads
  // through threads()). A session already registered under the id is told to
  // close and falls silent. When the window has closed meanwhile
  // (`app.window_gone`) nothing is started and the answer is kWindowGone;
  // when `start_threads` fails nothing stays registered. Either way the
  // caller's session ends with what it holds.
  Status open(const std::string& id, const base::Context& app, const base::Caller& caller,
              Sender sender, std::shared_ptr<SessionMark> mark,
              const std::function<Status()>& start_threads) {
    std::lock_guard lock(mutex_);
    if (app.window_gone(caller)) return make_error(kWindowGone);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) {
      it->second.mark->silenced = true;
      it->second.sender.send_ahead(Message::close());
      sessions_.erase(it);
    }
    Status started = start_threads();
    if (!started) return started;
    sessions_.emplace(id, Entry{std::move(sender), std::move(mark), caller.number});
    return unit;
  }

  // Passes `message` to the session's thread. Fails with `no_session_text`
  // when no session has the id, with kInputFull when its input would make
  // the session hold more than PendingInput::kLimit, and with "sending on a
  // closed channel" when its thread is gone.
  Status send(const std::string& id, Message message, const char* no_session_text) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return make_error(no_session_text);
    PendingInput& pending = it->second.mark->input;
    const size_t bytes = message.input_bytes();
    if (!pending.add(bytes)) return make_error(kInputFull);
    if (!it->second.sender.send(std::move(message))) {
      pending.done(bytes);
      return make_error(kChannelClosed);
    }
    return unit;
  }

  // Removes the session and tells it to close; nothing when there is none.
  void close(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    (void)it->second.sender.send_ahead(Message::close());
    sessions_.erase(it);
  }

  // Removes the sessions the window numbered `window` opened and tells each
  // to close, as close() does.
  void close_window(uint64_t window) {
    if (window == 0) return;
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second.window != window) {
        ++it;
        continue;
      }
      (void)it->second.sender.send_ahead(Message::close());
      it = sessions_.erase(it);
    }
  }

  // A session's own thread removes the session at its end; an entry that by
  // now belongs to a newer session under the same id stays.
  void remove_own(const std::string& id, const SessionMark* mark) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end() && it->second.mark.get() == mark) sessions_.erase(it);
  }

  SessionThreads& threads() { return threads_; }

 private:
  struct Entry {
    Sender sender;
    std::shared_ptr<SessionMark> mark;
    uint64_t window = 0;  // the number of the window that opened it
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  SessionThreads threads_;
};

}  // namespace varnoke::terminals
