#include "base/tasks.h"

#include <exception>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/log.h"

namespace varnoke::base {

TaskRunner::~TaskRunner() {
  wait_idle();
}

Status TaskRunner::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    std::thread([this, work = std::move(work)]() mutable {
      try {
        work();
      } catch (const std::exception& e) {
        log::line(std::string("DEBUG: task failed: ") + e.what());
      }
      finished();
    }).detach();
  } catch (const std::system_error& e) {
    finished();
    return make_error("cannot start a task: " + os_error_message(e.code()));
  }
  return unit;
}

void TaskRunner::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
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
