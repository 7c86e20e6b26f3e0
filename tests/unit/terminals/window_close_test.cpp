// A local terminal session lives no longer than the window that opened it:
// in process, as the shell runs a window's calls (on its own worker, the
// window named with each call), with real shells on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/dispatcher.h"
#include "base/tasks.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

// Our own processes whose current folder is `folder` (a session's shell
// starts there).
size_t processes_in(const fs::path& folder) {
  size_t found = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (fs::read_symlink(entry.path() / "cwd", unreadable) == folder) ++found;
  }
  return found;
}

bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One window as the shell serves it: its worker and its name.
struct TestWindow {
  app::App& app;
  base::Caller caller;
  base::SerialWorker worker;

  // Sends a call; the future holds its answer.
  std::future<base::Answer> send(const std::string& cmd, Json args) {
    auto promise = std::make_shared<std::promise<base::Answer>>();
    auto answer = promise->get_future();
    auto responder = std::make_shared<base::Responder>(
        [promise](const base::Answer& a) { promise->set_value(a); });
    EXPECT_TRUE(app::invoke_handler(app, cmd, std::move(args), responder, &worker, caller));
    return answer;
  }
  // What the shell does when the window is gone.
  void close() {
    worker.close();
    app.window_closed(caller);
  }
};

// A command that holds the window's later calls until the test lets it go,
// as a slow listing or a server start does.
struct Hold {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  base::CommandEntry entry{"test_hold",
                           base::Route::Sync,
                           {},
                           [released = released](base::Context&, const base::Caller&, const Json&) {
                             released.wait();
                             return base::Answer::success(nullptr);
                           }};
};

// Whether the opening was answered before the window closed (its page then
// sends no disconnect: it no longer answers) or was still waiting behind a
// slow call, the window's close ends the session and its shell.
TEST(TerminalWindows, AClosedWindowsSessionEndsWheneverItOpened) {
  TempDir home("varnoke-term-home");
  ScopedEnv env{{"SHELL", "/bin/sh"}, {"HOME", home.path().string()}};
  app::App app(std::nullopt);
  TestWindow other{app, {"main", 1}, {}};
  uint64_t number = 1;
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "opened before the close" : "opened after the close");
    TempDir folder("varnoke-term-start");
    const std::string id = before ? "local_before" : "local_after";
    const Json spawn{{"sessionId", id}, {"initialPath", folder.path().string()}};
    TestWindow window{app, {"local_terminal_" + id, ++number}, {}};
    if (before) {
      const base::Answer opened = window.send("local_terminal_spawn", spawn).get();
      ASSERT_TRUE(opened.ok) << opened.error_text();
      ASSERT_TRUE(within(10s, [&] { return processes_in(folder.path()) == 1; }));
      window.close();
    } else {
      Hold hold;
      app::dispatch(hold.entry, app, Json::object(),
                    std::make_shared<base::Responder>([](auto&) {}), &window.worker, window.caller);
      auto opened = window.send("local_terminal_spawn", spawn);
      window.close();
      hold.release.set_value();
      EXPECT_EQ(opened.get().error_text(),
                "Lỗi khởi chạy shell: the window that opened the session has closed");
    }
    EXPECT_TRUE(within(10s, [&] { return processes_in(folder.path()) == 0; }))
        << "the session's shell still runs";
    EXPECT_EQ(
        other.send("local_terminal_write", {{"sessionId", id}, {"data", "x"}}).get().error_text(),
        "Phiên không tồn tại");
  }
  // Another window's session is not touched by the closes.
  TempDir folder("varnoke-term-start");
  ASSERT_TRUE(other
                  .send("local_terminal_spawn",
                        {{"sessionId", "local_other"}, {"initialPath", folder.path().string()}})
                  .get()
                  .ok);
  TestWindow closing{app, {"local_terminal_closing", ++number}, {}};
  closing.close();
  EXPECT_TRUE(other.send("local_terminal_write", {{"sessionId", "local_other"}, {"data", "true\n"}})
                  .get()
                  .ok);
  EXPECT_TRUE(other.send("local_terminal_disconnect", {{"sessionId", "local_other"}}).get().ok);
  EXPECT_TRUE(within(10s, [&] { return processes_in(folder.path()) == 0; }));
}

}  // namespace
}  // namespace varnoke::test
