#include "tunnels/tunnels.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tunnels/tunnel_address.h"

namespace fs = std::filesystem;

namespace varnoke::tunnels {

using namespace std::chrono_literals;

namespace {

constexpr auto kAddressWait = 10s;      // how long a start waits for the public address
constexpr auto kEndWait = 5s;           // how long ending a process waits for it to be gone
constexpr auto kReapStep = 100ms;       // the watcher's pace while a process is still ending
constexpr auto kReapLimit = 30s;        // after that the handle's last owner reaps it
constexpr size_t kReadBuffer = 8192;    // the watcher's read buffer
constexpr size_t kMaxLine = 64 * 1024;  // a longer line is cut; its head is still searched

}  // namespace

// The handle of one cloudflared process, shared by its registry entry and its
// watcher thread. Whoever drops it last while the process still runs ends it.
class TunnelProcess {
 public:
  explicit TunnelProcess(platform::Child child) : child_(std::move(child)) {}

  // Kills the process and waits until it has ended (a few seconds at most).
  // A process that has already ended is no error.
  void end() {
    std::lock_guard lock(mutex_);
    (void)child_.kill();
    (void)child_.wait(kEndWait);
  }

  // After the process closed its error stream: reaps it once it has ended, so
  // that a tunnel whose cloudflared stopped on its own leaves no zombie. The
  // lock is taken only for short looks, never while waiting.
  void reap_when_ended() {
    const auto until = std::chrono::steady_clock::now() + kReapLimit;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        if (!child_.running()) return;
      }
      std::this_thread::sleep_for(kReapStep);
    }
  }

 private:
  std::mutex mutex_;
  platform::Child child_;
};

namespace {

// The one-value channel between a watcher and the start waiting for it. The
// first value sent counts; a later one, or one sent after the receiver gave
// up, is dropped.
class AddressChannel {
 public:
  void send(std::string address) {
    std::lock_guard lock(mutex_);
    if (!value_ && !closed_) value_ = std::move(address);
    ready_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  // The address, or nothing when the time ran out or the sender closed first.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return value_.has_value() || closed_; });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<std::string> value_;
  bool closed_ = false;
};

// Reads cloudflared's error stream line by line until it ends, sends the first
// public address found and discards everything after it, then closes the
// channel and reaps the process. Never touches the registry.
void tunnel_url_watcher(base::UniqueFd stream, std::shared_ptr<AddressChannel> channel,
                        std::shared_ptr<TunnelProcess> process) {
  auto matcher = TunnelAddressMatcher::compile();
  bool sent = false;
  std::string line;
  auto look_at = [&] {
    if (sent || !matcher) return;
    if (auto address = matcher->find(line)) {
      channel->send(std::move(*address));
      sent = true;
    }
  };
  std::vector<char> buffer(kReadBuffer);
  for (;;) {
    const ssize_t n = ::read(stream.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of the stream (cloudflared has exited) or a read failure
    if (sent) continue;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[static_cast<size_t>(i)];
      if (c == '\n') {
        look_at();
        line.clear();
      } else if (line.size() < kMaxLine) {
        line.push_back(c);
      }
    }
  }
  look_at();  // a last line without a line end
  stream.reset();
  channel->close();
  process->reap_when_ended();
}

// Why cloudflared must not be started for this host name; nothing when it may.
std::optional<std::string> host_name_problem(const std::string& host) {
  if (!host.empty() && host.front() == '-') {
    return "Tên host không hợp lệ: \"" + host + "\" không được bắt đầu bằng dấu \"-\"";
  }
  if (host.find('\0') != std::string::npos) {
    return std::string("Tên host không hợp lệ: chứa ký tự NUL");
  }
  return std::nullopt;
}

// Ends the host's tunnel and removes its entry; nothing when it has none. The
// registry stays locked until the process is gone.
void stop_tunnel_for_host(const std::string& host, TunnelState& state) {
  std::lock_guard lock(state.mutex);
  auto it = state.tunnels.find(host);
  if (it == state.tunnels.end()) return;
  if (it->second.process) it->second.process->end();
  state.tunnels.erase(it);
}

// Removes the host's entry if it still belongs to `process`.
void remove_entry_of(const std::string& host, const std::shared_ptr<TunnelProcess>& process,
                     TunnelState& state) {
  std::lock_guard lock(state.mutex);
  auto it = state.tunnels.find(host);
  if (it != state.tunnels.end() && it->second.process == process) state.tunnels.erase(it);
}

}  // namespace

Result<std::string> start_cloudflare_tunnel(base::Context& app, TunnelState& state,
                                            std::string local_host, uint16_t port) {
  if (auto problem = host_name_problem(local_host)) return make_error(*problem);
  const auto& install = app.install_dir();
  if (!install) return make_error(base::Context::kNoInstallDir);
  const fs::path program = platform::layout::cloudflared_dir(*install) /
                           platform::program_file_name(platform::kCloudflaredProgram);

  stop_tunnel_for_host(local_host, state);

  platform::Command command;
  command.program = program.string();
  command.args = {"tunnel", "--url", "http://localhost:" + std::to_string(port),
                  "--http-host-header", local_host};
  command.out = platform::Output::null();  // never read: a closed pipe would kill it
  command.err = platform::Output::pipe();
  command.new_session = true;  // it runs on independently of the application
  auto spawned = platform::spawn(std::move(command));
  if (!spawned) return make_error("Lỗi khởi tạo tiến trình: " + spawned.error());

  base::UniqueFd stream = std::move(spawned->stderr_pipe());
  const auto pid = static_cast<uint32_t>(spawned->pid());
  auto process = std::make_shared<TunnelProcess>(std::move(spawned).value());

  std::shared_ptr<TunnelProcess> replaced;
  {
    std::lock_guard lock(state.mutex);
    TunnelInfo& entry = state.tunnels[local_host];
    replaced = std::move(entry.process);
    entry = TunnelInfo{pid, std::string(), process};
  }
  if (replaced) replaced->end();

  auto channel = std::make_shared<AddressChannel>();
  try {
    std::thread(tunnel_url_watcher, std::move(stream), channel, process).detach();
  } catch (const std::system_error& e) {
    process->end();
    remove_entry_of(local_host, process, state);
    return make_error(std::string("Lỗi khởi tạo tiến trình: ") + e.what());
  }

  if (auto address = channel->receive(kAddressWait)) {
    std::lock_guard lock(state.mutex);
    auto it = state.tunnels.find(local_host);
    if (it != state.tunnels.end() && it->second.process == process) it->second.url = *address;
    return *address;
  }
  process->end();
  remove_entry_of(local_host, process, state);
  return make_error(kTunnelTimeoutText);
}

std::string stop_cloudflare_tunnel(std::optional<std::string> local_host, TunnelState& state) {
  if (local_host) {
    stop_tunnel_for_host(*local_host, state);
    return kTunnelStoppedText;
  }
  std::lock_guard lock(state.mutex);
  for (auto& [host, entry] : state.tunnels) {
    if (entry.process) entry.process->end();
  }
  state.tunnels.clear();
  // Also cloudflared processes the registry does not know, such as those of
  // an earlier run: only those started from the application's own folders.
  std::vector<fs::path> roots;
  if (state.install_dir) roots.push_back(*state.install_dir);
  if (state.data_dir) roots.push_back(*state.data_dir);
  if (!roots.empty()) (void)platform::kill_by_image(platform::kCloudflaredProgram, roots);
  return kTunnelStoppedText;
}

Json get_active_tunnels(TunnelState& state) {
  Json map = Json::object();
  std::lock_guard lock(state.mutex);
  for (const auto& [host, entry] : state.tunnels) {
    if (!entry.url.empty()) map[host] = entry.url;
  }
  return map;
}

}  // namespace varnoke::tunnels
