#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

namespace varnoke::shell {

// The way onto the main thread: work posted from any thread runs there, in
// the order it was posted. Copies share one loop; a copy may outlive it.
class MainThread {
 public:
  // Runs `fn` on the main thread: at once when called there while the loop
  // runs, otherwise on a later turn of the loop. Once the loop has ended,
  // `fn` is dropped unrun: it never runs on the calling thread, nor on the
  // main thread while the shell is torn down.
  void post(std::function<void()> fn) const;

  // Runs `fn` on the main thread once it has nothing more urgent to do
  // (dropped like post() once the loop has ended).
  void post_when_idle(std::function<void()> fn) const;

 private:
  friend class MainLoop;
  struct State {
    std::atomic<bool> ended{false};
  };
  struct Posted {
    std::shared_ptr<State> state;
    std::function<void()> fn;
  };
  explicit MainThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void attach(int priority, std::function<void()> fn) const;

  std::shared_ptr<State> state_;
};

// The GTK main loop of the process (GLib's default context), run once.
class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Serves until quit(). Work posted before it starts runs once it does.
  void run();
  // Ends run() (main thread).
  void quit();

  MainThread thread() const { return MainThread(state_); }

 private:
  GMainLoop* loop_;
  std::shared_ptr<MainThread::State> state_;
};

}  // namespace varnoke::shell
