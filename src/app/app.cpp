/*
 * Implements the application context that commands work with: folders, events, program exit,
 * closed windows and service addresses. Features register their state at construction and are told
 * through end_window_state when a window closes. The sink, the handler and the set of closed
 * windows each have their own mutex.
 */
#include "app/app.h"

#include <cstdlib>

#include "app/catalogue.h"
#include "app/data_dir.h"
#include "base/log.h"
#include "manifest/config.h"
#include "manifest/service_address.h"
#include "platform/paths.h"

namespace varnoke::app {

// Registration runs in the body, when all members are already constructed, because it hands out
// *this.
App::App(std::optional<std::filesystem::path> install_dir) : install_dir_(std::move(install_dir)) {
  register_feature_state(registry_, *this);
}

// Tasks must finish before the registry is cleared, since a running one may still use the
// features' state.
App::~App() {
  tasks_.wait_idle();
  registry_.clear();
}

std::optional<std::filesystem::path> App::app_data_dir() const {
  return app_data_dir_path();
}

Result<std::filesystem::path> App::ensure_data_dir() const {
  return ensure_app_data_dir();
}

// The sink is copied under the lock and called after it is released; a sink that called
// set_event_sink would otherwise block on the mutex its own thread holds.
void App::emit(const std::string& event, const Json& payload) const {
  EventSink sink;
  {
    std::lock_guard lock(sink_mutex_);
    sink = sink_;
  }
  if (sink) sink(event, payload);
}

void App::set_event_sink(EventSink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void App::exit(int code) {
  ExitHandler handler;
  {
    std::lock_guard lock(exit_mutex_);
    handler = exit_handler_;
  }
  // Without a handler the process ends here; std::exit does not unwind the stack, so an App held
  // in a local variable is not destroyed.
  if (handler) {
    handler(code);
  } else {
    std::exit(code);
  }
}

void App::set_exit_handler(ExitHandler handler) {
  std::lock_guard lock(exit_mutex_);
  exit_handler_ = std::move(handler);
}

// Number 0 is never recorded as closed, so such a caller never counts as gone.
bool App::window_gone(const base::Caller& caller) const {
  if (caller.number == 0) return false;
  std::lock_guard lock(windows_mutex_);
  return closed_windows_.count(caller.number) != 0;
}

void App::window_closed(const base::Caller& caller) {
  if (caller.number == 0) return;
  {
    std::lock_guard lock(windows_mutex_);
    // Numbers are never taken out again, so one must not be reused for a later window.
    closed_windows_.insert(caller.number);
  }
  // Marked first: what a feature's store has not yet taken in when it is
  // told finds the window gone when it comes.
  end_window_state(*this, caller);
}

// Trailing slashes are cut from the environment's value, so "base//" becomes "base"; the built-in
// address is returned as it stands.
std::string App::update_url() const {
  if (auto url = platform::env("VARNOKE_UPDATE_URL"); url && !url->empty()) {
    while (!url->empty() && url->back() == '/') url->pop_back();
    return *url;
  }
  return VARNOKE_DEFAULT_UPDATE_URL;
}

std::string App::ip_echo_url() const {
  std::string url = VARNOKE_DEFAULT_IP_ECHO_URL;
  if (auto given = platform::env("VARNOKE_IP_ECHO_URL"); given && !given->empty()) url = *given;
  // The built-in address passes through the same check as one from the environment.
  if (auto allowed = manifest::check_service_address(url); !allowed) {
    log::line("DEBUG: no public address look-up: " + allowed.error());
    return {};
  }
  return url;
}

}  // namespace varnoke::app
