#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/tasks.h"

namespace varnoke::services {
struct TunnelState;
}
namespace varnoke::ssh_terminal {
struct SshSessionStore;
}
namespace varnoke::local_terminal {
struct LocalSessionStore;
}

namespace varnoke::core {

// The running application as the commands see it: its folders, its three
// shared stores, its event channel to the windows, its task runtime and its
// exit. The shell and the headless runner each build one and wire the event
// sink and the exit handler.
class App {
 public:
  using EventSink = std::function<void(const std::string& event, const Json& payload)>;
  using ExitHandler = std::function<void(int code)>;

  // `install_dir` is the folder of the installed program; nothing when it
  // cannot be determined (callers then report the failure themselves).
  explicit App(std::optional<std::filesystem::path> install_dir);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::optional<std::filesystem::path>& install_dir() const { return install_dir_; }

  // The application data folder as the platform reports it, not created.
  std::optional<std::filesystem::path> app_data_dir() const;

  services::TunnelState& tunnel_state() { return *tunnels_; }
  ssh_terminal::SshSessionStore& ssh_sessions() { return *ssh_sessions_; }
  local_terminal::LocalSessionStore& local_sessions() { return *local_sessions_; }

  // Sends an event to every window (or the runner's output). Any thread.
  void emit(const std::string& event, const Json& payload) const;
  void set_event_sink(EventSink sink);

  // Ends the application with `code`.
  void exit(int code);
  void set_exit_handler(ExitHandler handler);

  TaskRunner& tasks() { return tasks_; }

  // Base address of the update service: $VARNOKE_UPDATE_URL or the built-in one.
  std::string update_url() const;

 private:
  std::optional<std::filesystem::path> install_dir_;
  std::unique_ptr<services::TunnelState> tunnels_;
  std::unique_ptr<ssh_terminal::SshSessionStore> ssh_sessions_;
  std::unique_ptr<local_terminal::LocalSessionStore> local_sessions_;
  mutable std::mutex sink_mutex_;
  EventSink sink_;
  ExitHandler exit_handler_;
  TaskRunner tasks_;
};

}  // namespace varnoke::core
