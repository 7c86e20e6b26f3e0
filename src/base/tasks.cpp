/*
 * Runs work off the caller's thread in two ways. TaskRunner starts one thread per task and counts
 * it until its work has ended; ended threads are set aside and joined by a later spawn() or
 * wait_idle(). SerialWorker feeds a queue to a single thread, started by the first post(), and its
 * stop() closes the queue before waiting for that thread. The queue and its flags live in a shared
 * State, so a detached thread can still use them after the worker object is gone.
 */
#include "base/tasks.h"

#include <exception>
#include <system_error>
#include <thread>

#include "base/fd_io.h"
#include "base/log.h"

namespace varnoke::base {

TaskRunner::~TaskRunner() {
  wait_idle();
}

Status TaskRunner::spawn(std::function<void()> work) {
  // Collects the threads of earlier tasks, so that they don't pile up in a runner that is never
  // waited for.
  join_ended();
  std::lock_guard lock(mutex_);
  try {
    // Started under the lock: the task's end, which takes it, finds its
    // thread recorded.
    std::thread thread([this, work = std::move(work)]() mutable {
      try {
        work();
      } catch (const std::exception& e) {
        log::line(std::string("DEBUG: task failed: ") + e.what());
      }
      work = nullptr;  // what the task held goes while it is still counted
      finished();
    });
    const std::thread::id id = thread.get_id();
    threads_.emplace(id, std::move(thread));
  } catch (const std::system_error& e) {
    return make_error("cannot start a task: " + os_error_message(e.code()));
  }
  // Raised under the same lock that finished() takes, so even a task that ends at once cannot
  // lower the count first.
  ++running_;
  return unit;
}

// Runs on the task's own thread, which cannot join itself, so it moves its handle to ended_ for
// another thread to join.
void TaskRunner::finished() {
  std::lock_guard lock(mutex_);
  auto it = threads_.find(std::this_thread::get_id());
  if (it != threads_.end()) {
    ended_.push_back(std::move(it->second));
    threads_.erase(it);
  }
  if (--running_ == 0) idle_.notify_all();
}

void TaskRunner::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    // The swap gives each handle to exactly one caller, and the joins then run without the lock.
    ended.swap(ended_);
  }
  for (std::thread& thread : ended) thread.join();
}

void TaskRunner::wait_idle() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }
  join_ended();
}

size_t TaskRunner::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

SerialWorker::~SerialWorker() {
  stop(std::nullopt);
}

Status SerialWorker::post(std::function<void()> work) {
  // Taken before the state's mutex, as in stop(), and held throughout, so two first posts cannot
  // both start a thread.
  std::lock_guard thread_lock(thread_mutex_);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return make_error("the application is ending");
    if (thread_.joinable()) {
      state_->queue.push_back(std::move(work));
      state_->changed.notify_all();
      return unit;
    }
  }
  // The first piece: the thread starts with it queued.
  try {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    thread_ = std::thread([state = state_] { serve(state); });
  } catch (const std::system_error& e) {
    // Declared outside the inner block, so the refused work is destroyed after the state's mutex
    // is released.
    std::function<void()> dropped;
    {
      std::lock_guard lock(state_->mutex);
      dropped = std::move(state_->queue.back());
      state_->queue.pop_back();
    }
    return make_error("cannot start the command worker: " + os_error_message(e.code()));
  }
  return unit;
}

// Static and given the State by shared pointer, so it touches nothing of the SerialWorker. The
// lock is held except while a piece runs and is destroyed.
void SerialWorker::serve(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return state->closed || !state->queue.empty(); });
    if (state->queue.empty()) break;  // closed, and everything handed over has run
    std::function<void()> work = std::move(state->queue.front());
    state->queue.pop_front();
    // Set under the lock that took the piece from the queue, so pending() never misses it between
    // the two.
    state->busy = true;
    lock.unlock();
    try {
      work();
    } catch (const std::exception& e) {
      log::line(std::string("DEBUG: command failed: ") + e.what());
    } catch (...) {
      log::line("DEBUG: command failed");
    }
    work = nullptr;  // what it holds is released here, outside the lock
    lock.lock();
    state->busy = false;
  }
  state->ended = true;
  state->changed.notify_all();
}

bool SerialWorker::finish(std::chrono::milliseconds limit) {
  return stop(limit);
}

void SerialWorker::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
}

bool SerialWorker::stop(std::optional<std::chrono::milliseconds> limit) {
  std::deque<std::function<void()>> dropped;  // destroyed once no lock is held
  close();
  std::lock_guard thread_lock(thread_mutex_);
  bool ended = true;
  {
    std::unique_lock lock(state_->mutex);
    if (thread_.joinable()) {
      auto done = [this] { return state_->ended; };
      if (limit)
        ended = state_->changed.wait_for(lock, *limit, done);
      else
        state_->changed.wait(lock, done);
    }
    // Past the bound, what has not started stays unrun; the thread ends
    // after the piece it runs.
    if (!ended) dropped.swap(state_->queue);
  }
  // No thread was started, or an earlier stop has already dealt with it.
  if (!thread_.joinable()) return true;
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return ended;
}

size_t SerialWorker::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size() + (state_->busy ? 1 : 0);
}

}  // namespace varnoke::base
