#pragma once

// The database browser's watches over a statement sent to a server: the
// time limit of a statement, after which it is cancelled on the server (a
// call of the caller's, run on a thread of the watch) so that no statement
// answered as failed goes on and commits behind the answer; and the check,
// now and then, that the server of a statement without a limit still
// answers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace varnoke::db_browser {

// `normal`, or the milliseconds that the environment variable `name` sets
// (the tests shorten the waits below with such variables).
std::chrono::milliseconds test_override_or(const char* name, std::chrono::milliseconds normal);
// `normal`, or the text the environment variable `name` holds.
std::string test_override_or(const char* name, std::string normal);

// `normal`, or the limit that VARNOKE_TEST_STATEMENT_LIMIT_MS sets.
std::chrono::milliseconds statement_limit(std::chrono::milliseconds normal);

// "30 giây", "1.5 giây".
std::string limit_text(std::chrono::milliseconds limit);

// Watches one statement from construction until disarm(): once `limit` has
// passed, `cancel` runs once on the watch's thread. The destructor disarms.
class CancelAfter {
 public:
  CancelAfter(std::chrono::milliseconds limit, std::function<void()> cancel);
  ~CancelAfter();
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;

  // Ends the watch, waiting for a cancel that has begun; true when the
  // cancel ran.
  bool disarm();

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Runs `check` on the watch's thread every `interval`, from construction on,
// until it answers false or the watch ends. The destructor ends the watch,
// waiting for a check that has begun.
class CheckEvery {
 public:
  CheckEvery(std::chrono::milliseconds interval, std::function<bool()> check);
  ~CheckEvery();
  CheckEvery(const CheckEvery&) = delete;
  CheckEvery& operator=(const CheckEvery&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace varnoke::db_browser
