// The task runner: a task's thread is gone, not merely done with its work,
// once the runner is idle (a thread still leaving as the program ends takes
// its thread-local state with it unfreed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

// A piece that waits until the test lets it go, telling when it has begun.
struct HeldPiece {
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};

  std::function<void()> work() {
    return [this, released = released] {
      started.set_value();
      released.wait();
      finished = true;
    };
  }
};

// A window that closes: its worker takes no more at once, without waiting;
// what its page sent before still runs, in order, and the worker is then
// let go without a long wait.
TEST(SerialWorker, CloseRunsWhatWasSentBeforeWithoutWaitingForIt) {
  SerialWorker worker;
  HeldPiece running;
  std::vector<int> ran;  // written by the worker only, read once it is done
  ASSERT_TRUE(worker.post(running.work()));
  for (int i = 1; i <= 2; ++i) ASSERT_TRUE(worker.post([&ran, i] { ran.push_back(i); }));
  running.started.get_future().wait();

  worker.close();  // returns while the running piece still waits
  EXPECT_EQ(worker.pending(), 3u);
  EXPECT_FALSE(worker.post([&ran] { ran.push_back(3); }));
  EXPECT_FALSE(running.finished);

  running.release.set_value();
  while (worker.pending() != 0) std::this_thread::yield();
  EXPECT_TRUE(running.finished);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(worker.finish(std::chrono::seconds(10)));
}

// The program's end: what was sent runs within the bound; past the bound,
// what has not started is dropped unrun (and destroyed), later work is
// refused, and the running piece is left to finish on its own.
TEST(SerialWorker, FinishRunsWhatWasSentWithinItsBound) {
  for (bool in_time : {true, false}) {
    SCOPED_TRACE(in_time ? "in time" : "past the bound");
    auto worker = std::make_unique<SerialWorker>();
    HeldPiece running;
    std::atomic<int> queued_ran{0};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> queued_alive = token;
    ASSERT_TRUE(worker->post(running.work()));
    ASSERT_TRUE(worker->post([&queued_ran, token = std::move(token)] { ++queued_ran; }));
    running.started.get_future().wait();
    std::thread releaser;
    if (in_time) {
      releaser = std::thread([&running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running.release.set_value();
      });
    }

    EXPECT_EQ(worker->finish(in_time ? std::chrono::seconds(30) : std::chrono::milliseconds(100)),
              in_time);
    EXPECT_EQ(queued_ran, in_time ? 1 : 0);
    EXPECT_TRUE(queued_alive.expired());
    EXPECT_FALSE(worker->post([] {}));
    if (releaser.joinable()) releaser.join();
    if (!in_time) {
      EXPECT_FALSE(running.finished);
      running.release.set_value();
      while (worker->pending() != 0) std::this_thread::yield();
      EXPECT_EQ(queued_ran, 0);
    }
    EXPECT_TRUE(running.finished);
    worker.reset();  // nothing is waited for
  }
}

}  // namespace
}  // namespace varnoke::base
