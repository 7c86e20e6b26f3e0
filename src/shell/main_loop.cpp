#include "shell/main_loop.h"

namespace varnoke::shell {
void MainThread::post(std::function<void()> fn) const {
  if (state_->ended) return;
  // While the loop runs, the main thread owns the default context.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  attach(G_PRIORITY_DEFAULT, std::move(fn));
}

void MainThread::post_when_idle(std::function<void()> fn) const {
  if (state_->ended) return;
  attach(G_PRIORITY_LOW, std::move(fn));
}

// Always queued on the default context, which only the main thread
// iterates: unlike g_main_context_invoke, never run by a thread that finds
// the context free.
void MainThread::attach(int priority, std::function<void()> fn) const {
  auto posted = std::make_unique<Posted>(Posted{state_, std::move(fn)});
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        if (!p->state->ended) p->fn();
        return G_SOURCE_REMOVE;
      },
      posted.release(), [](gpointer data) { delete static_cast<Posted*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

MainLoop::MainLoop()
    : loop_(g_main_loop_new(nullptr, FALSE)), state_(std::make_shared<MainThread::State>()) {}

MainLoop::~MainLoop() {
  state_->ended = true;
  g_main_loop_unref(loop_);
}

void MainLoop::run() {
  g_main_loop_run(loop_);
  // From here on the shell is torn down: late answers and events go nowhere.
  state_->ended = true;
}

void MainLoop::quit() {
  g_main_loop_quit(loop_);
}

}  // namespace varnoke::shell
