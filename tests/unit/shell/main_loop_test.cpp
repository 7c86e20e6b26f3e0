// The hop onto the main thread: work from other threads runs on the main
// thread while the loop runs, and is dropped, never run elsewhere, once the
// loop has ended.
#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnoke::shell {
namespace {

struct Seen {
  std::atomic<int> runs{0};
  std::atomic<bool> off_main{false};
};

// Posts from a thread of its own, like an answer from a task.
void post_from_worker(MainThread main, Seen& seen, std::thread::id main_id, bool when_idle) {
  std::thread([&] {
    auto fn = [&seen, main_id] {
      ++seen.runs;
      if (std::this_thread::get_id() != main_id) seen.off_main = true;
    };
    if (when_idle)
      main.post_when_idle(fn);
    else
      main.post(fn);
  }).join();
}

TEST(MainLoop, WorkFromOtherThreadsRunsOnTheMainThreadUntilTheLoopEnds) {
  const auto main_id = std::this_thread::get_id();
  Seen before, during;
  MainLoop loop;
  MainThread main = loop.thread();

  // Posted before the loop runs: runs once it does.
  post_from_worker(main, before, main_id, false);
  EXPECT_EQ(before.runs, 0);
  // Posted while it runs; the loop ends after that work.
  main.post([&] {
    post_from_worker(main, during, main_id, false);
    post_from_worker(main, during, main_id, true);
    main.post_when_idle([&] { loop.quit(); });
  });
  loop.run();
  EXPECT_EQ(before.runs, 1);
  EXPECT_EQ(during.runs, 2);
  EXPECT_FALSE(before.off_main || during.off_main);

  // After the loop: nothing runs on the posting thread, nor on the main
  // thread when the context turns again.
  Seen late;
  post_from_worker(main, late, main_id, false);
  post_from_worker(main, late, main_id, true);
  main.post([&] { ++late.runs; });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(late.runs, 0);
  EXPECT_FALSE(late.off_main);
}

TEST(MainLoop, WorkQueuedBeforeTheEndIsDroppedWhenTheLoopHasEnded) {
  Seen seen;
  MainLoop loop;
  MainThread main = loop.thread();
  main.post([&] {
    // Queued from another thread while the loop runs, then the loop ends
    // before its turn comes.
    post_from_worker(main, seen, std::this_thread::get_id(), false);
    loop.quit();
  });
  loop.run();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(seen.runs, 0);
}

}  // namespace
}  // namespace varnoke::shell
