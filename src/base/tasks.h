#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "base/result.h"

namespace varnoke::base {

// The asynchronous runtime of the long-running commands: every task gets a
// worker thread of its own, is never cancelled and has no limit; the caller
// never waits for it.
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

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

}  // namespace varnoke::base
