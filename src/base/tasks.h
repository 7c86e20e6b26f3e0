#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"

namespace varnoke::base {

// The asynchronous runtime of the long-running commands: every task gets a
// worker thread of its own, is never cancelled and has no limit; the caller
// never waits for it.
//
// Threading: spawn(), wait_idle() and running() may be called from any
// thread; a task must not wait for the runner to be idle.
class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  // Starts `work` on a thread of its own. When the system cannot start one,
  // `work` is dropped unrun and the answer says why.
  Status spawn(std::function<void()> work);

  // Blocks until no task is running (the runner uses it at end of input).
  void wait_idle();

  size_t running() const;

 private:
  void finished();
  // Joins the threads whose work has ended (they are at most finishing
  // their exit); never called from one of the runner's own threads' ends.
  void join_ended();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
  // Every thread is joined, never detached: one still leaving when the
  // program ends would take its thread-local state with it unfreed.
  std::map<std::thread::id, std::thread> threads_;  // tasks still at work
  std::vector<std::thread> ended_;                  // done, to be joined
};

// One thread of its own that runs the work handed to it one piece at a time,
// in the order it was handed over. The shell gives each window one, so that
// a window's synchronous commands keep the order its page sent them in while
// the main loop stays free and no window waits for another's command. The
// thread starts with the first piece of work.
//
// Threading: post(), close() and finish() may be called from any thread
// other than the worker's own (the shell calls them on the main thread). A
// piece of work runs on the worker thread and is destroyed there, never
// under the worker's lock; what it must do on another thread it posts there
// itself. Work dropped unrun (only by finish() past its bound) is destroyed
// on the thread that drops it.
class SerialWorker {
 public:
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  // Finishes as finish() does, waiting as long as the work handed over takes.
  ~SerialWorker();

  // Queues `work` after everything queued before. Refused, `work` dropped
  // unrun, once close() or finish() has been called or when the system
  // cannot start the thread; the answer says why.
  Status post(std::function<void()> work);

  // Takes no more work, without waiting: what was handed over before still
  // runs, in its order, then the thread ends (pending() turns 0). The worker
  // may then be finished or destroyed without a long wait.
  void close();

  // Takes no more work and waits up to `limit` for what was handed over
  // before to run. True when all of it has run and the thread is joined;
  // false when `limit` has run out first: the pieces not started by then are
  // dropped unrun, and the thread is left to finish the one that runs and
  // end with the process (it holds nothing of this object).
  bool finish(std::chrono::milliseconds limit);

  // The pieces queued or running (tests and diagnostics).
  size_t pending() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    bool closed = false;  // no more work taken; the thread ends once the queue is empty
    bool ended = false;
  };
  static void serve(const std::shared_ptr<State>& state);
  bool stop(std::optional<std::chrono::milliseconds> limit);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex thread_mutex_;  // guards thread_ (post and finish)
  std::thread thread_;
};

}  // namespace varnoke::base
