/*
 * Runs timed work beside a statement on a thread owned by the watch object, and words the time
 * limits. Both watches sleep on a condition variable; ending one sets done_ under the mutex, wakes
 * the thread and joins it.
 */
#include "db_browser/statement_watch.h"

#include <optional>

#include "platform/paths.h"

namespace varnoke::db_browser {

std::chrono::milliseconds test_override_or(const char* name, std::chrono::milliseconds normal) {
  return platform::env_milliseconds(name).value_or(normal);
}

std::string test_override_or(const char* name, std::string normal) {
  return platform::env(name).value_or(std::move(normal));
}

std::chrono::milliseconds statement_limit(std::chrono::milliseconds normal) {
  return test_override_or("VARNOKE_TEST_STATEMENT_LIMIT_MS", normal);
}

std::string limit_text(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the remainder's leading zeros: 1050 ms gives "1050", then "050", then
    // "05", so the text is "1.05 giây".
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " giây";
}

CancelAfter::CancelAfter(std::chrono::milliseconds limit, std::function<void()> cancel)
    : thread_([this, limit, cancel = std::move(cancel)] {
        std::unique_lock lock(mutex_);
        if (stop_.wait_for(lock, limit, [this] { return done_; })) return;
        fired_ = true;
        // The cancel call runs unlocked, so disarm() can take the mutex meanwhile and then wait in
        // join() until the call has returned.
        lock.unlock();
        cancel();
      }) {}

CancelAfter::~CancelAfter() {
  disarm();
}

bool CancelAfter::disarm() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return fired_;
}

CheckEvery::CheckEvery(std::chrono::milliseconds interval, std::function<bool()> check)
    : thread_([this, interval, check = std::move(check)] {
        std::unique_lock lock(mutex_);
        while (!stop_.wait_for(lock, interval, [this] { return done_; })) {
          // The check runs unlocked so that the destructor can set done_ during a slow one; the
          // predicate then ends the loop without another wait.
          lock.unlock();
          if (!check()) return;
          lock.lock();
        }
      }) {}

CheckEvery::~CheckEvery() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace varnoke::db_browser
