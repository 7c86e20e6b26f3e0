#include "base/tasks.h"

#include <exception>
#include <thread>

#include "base/log.h"

namespace varnoke::base {

TaskRunner::~TaskRunner() {
  wait_idle();
}

void TaskRunner::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::thread([this, work = std::move(work)]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      log::line(std::string("DEBUG: task failed: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void TaskRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

size_t TaskRunner::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace varnoke::base
