// The task runner: a task's thread is gone, not merely done with its work,
// once the runner is idle (a thread still leaving as the program ends takes
// its thread-local state with it unfreed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/tasks.h"

namespace varnoke::base {
namespace {

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Thread-local state whose end is slow, as that of a library can be.
struct SlowToEnd {
  ~SlowToEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
};

TEST(TaskRunner, IdleMeansEveryTaskThreadHasEnded) {
  const size_t before = thread_count();
  std::atomic<int> ran{0};
  {
    TaskRunner runner;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(runner.spawn([&] {
        thread_local SlowToEnd state;
        (void)state;
        ++ran;
      }));
    }
    runner.wait_idle();
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(thread_count(), before);
    // Tasks started after an idle spell are joined as well.
    ASSERT_TRUE(runner.spawn([&] { ++ran; }));
  }
  EXPECT_EQ(ran, 5);
  EXPECT_EQ(thread_count(), before);
}

}  // namespace
}  // namespace varnoke::base
