/*
 * Owns the state that commands share and passes events and the exit request to handlers installed
 * from outside. The constructor builds the tunnel store from install_dir_, so that member has to
 * be initialised first.
 */
#include "core/app.h"

#include <cstdlib>

#include "core/data_dir.h"
#include "local_terminal/session_store.h"
#include "platform/paths.h"
#include "services/tunnel_state.h"
#include "ssh_terminal/session_store.h"

namespace varnoke::core {

App::App(std::optional<std::filesystem::path> install_dir)
    : install_dir_(std::move(install_dir)),
      tunnels_(std::make_unique<services::TunnelState>(install_dir_)),
      ssh_sessions_(std::make_unique<ssh_terminal::SshSessionStore>()),
      local_sessions_(std::make_unique<local_terminal::LocalSessionStore>()) {}

App::~App() {
  // Waits here because members are destroyed only after this body, so running tasks still find the
  // stores alive.
  tasks_.wait_idle();
}

std::optional<std::filesystem::path> App::app_data_dir() const {
  return app_data_dir_path();
}

void App::emit(const std::string& event, const Json& payload) const {
  // The sink is copied under the lock and called outside it, so a sink may itself call
  // set_event_sink without deadlock.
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
  if (exit_handler_) {
    exit_handler_(code);
  } else {
    std::exit(code);
  }
}

void App::set_exit_handler(ExitHandler handler) {
  exit_handler_ = std::move(handler);
}

std::string App::update_url() const {
  // A variable that is set but empty counts as unset.
  if (auto url = platform::env("VARNOKE_UPDATE_URL"); url && !url->empty()) {
    while (!url->empty() && url->back() == '/') url->pop_back();
    return *url;
  }
  return VARNOKE_DEFAULT_UPDATE_URL;
}

}  // namespace varnoke::core
