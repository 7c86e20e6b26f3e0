// The task runner: a task's thread is gone, not merely done with its work,
// once the runner is idle (a thread still leaving as the program ends takes
// its thread-local state with it unfreed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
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

// A window that closes: its worker drops the calls not started and takes no
// more at once, without waiting for the one that runs; that one finishes,
// and the worker is then let go without a long wait.
TEST(SerialWorker, CloseLetsTheRunningPieceFinishWithoutWaitingForIt) {
  SerialWorker worker;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  ASSERT_TRUE(worker.post([&, released] {
    started.set_value();
    released.wait();
    finished = true;
  }));
  auto queued = std::make_shared<int>(0);
  std::weak_ptr<int> queued_alive = queued;
  ASSERT_TRUE(worker.post([queued = std::move(queued)] { ++*queued; }));
  started.get_future().wait();

  worker.close();  // returns while the running piece still waits
  EXPECT_TRUE(queued_alive.expired());
  EXPECT_EQ(worker.pending(), 1u);
  EXPECT_FALSE(worker.post([] {}));
  EXPECT_FALSE(finished);

  release.set_value();
  while (worker.pending() != 0) std::this_thread::yield();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(worker.finish(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace varnoke::base
