#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/tasks.h"

namespace varnoke::app {

// The running application: the context every command sees, with the
// features' state registered at construction. The shell and the headless
// runner each build one and wire the event sink and the exit handler.
//
// Threading: commands run on several threads at once (each window's command
// worker or the runner's main thread, and one thread per task), so every
// member may be used from any thread. emit() and exit() hand over to the
// sink and the handler as they are when called, outside the lock, and may
// be reached after the shell has set them again; the sink and the handler
// take their own way onto the main thread. The registry is locked; the
// features' state objects guard themselves.
class App final : public base::Context {
 public:
  using EventSink = std::function<void(const std::string& event, const Json& payload)>;
  using ExitHandler = std::function<void(int code)>;

  // `install_dir` is the folder of the installed program; nothing when it
  // cannot be determined (commands then report the failure themselves).
  explicit App(std::optional<std::filesystem::path> install_dir);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::optional<std::filesystem::path>& install_dir() const override { return install_dir_; }
  std::optional<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> ensure_data_dir() const override;

  void emit(const std::string& event, const Json& payload) const override;
  void set_event_sink(EventSink sink);

  void exit(int code) override;
  void set_exit_handler(ExitHandler handler);

  base::TaskRunner& tasks() override { return tasks_; }
  std::string update_url() const override;
  // The public IP-echo service the main window's page asks while the relay is
  // on ($VARNOKE_IP_ECHO_URL or the built-in one); empty when the address is
  // neither https nor plain http to this machine, and then nothing is asked.
  std::string ip_echo_url() const;
  base::StateRegistry& registry() override { return registry_; }

  bool ending() const override { return ending_.load(); }
  // The program's end has begun: commands waiting on the outside give up.
  void begin_ending() { ending_.store(true); }

  bool window_gone(const base::Caller& caller) const override;
  // The shell reports a window closed (main thread): from now on
  // window_gone() holds for it, then every feature ends what it opened.
  void window_closed(const base::Caller& caller);

 private:
  std::optional<std::filesystem::path> install_dir_;
  base::StateRegistry registry_;
  mutable std::mutex sink_mutex_;
  EventSink sink_;
  std::mutex exit_mutex_;
  ExitHandler exit_handler_;
  base::TaskRunner tasks_;
  std::atomic<bool> ending_{false};
  mutable std::mutex windows_mutex_;
  std::set<uint64_t> closed_windows_;  // their numbers
};

}  // namespace varnoke::app
