#include "tunnels/tunnels.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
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
#include "base/fd_io.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/tcp.h"
#include "tunnels/tunnel_address.h"

namespace fs = std::filesystem;

namespace varnoke::tunnels {

using namespace std::chrono_literals;

namespace {

constexpr auto kAddressWait = 10s;      // how long a start waits for the public address
constexpr auto kEndWait = 5s;           // how long ending a process waits for it to be gone
constexpr int kFollowStepMs = 100;      // the watcher's pace while the log has nothing new
constexpr size_t kReadBuffer = 8192;    // the watcher's read buffer
constexpr size_t kMaxLine = 64 * 1024;  // a longer line is cut; its head is still searched
// Once the address is known, the log is emptied whenever it holds more than
// this, for as long as the application runs: cloudflared logs for as long as
// the tunnel is up, days perhaps.
constexpr uint64_t kLogLimit = 4 << 20;

// cloudflared's output goes to a file of its own in this folder of the data
// folder, never to a pipe of ours: the tunnel then outlives the application
// (a pipe closed with us would end it at its next log line). It appends, so
// it goes on at the start of the file once the file has been emptied.
constexpr const char* kLogFolder = "tunnels";

std::atomic<unsigned> log_counter{0};

}  // namespace

// The handle of one cloudflared process, shared by its registry entry and its
// watcher thread. Dropping it never ends the process: a tunnel outlives the
// application, and stopping every tunnel finds it again by image name.
class TunnelProcess {
 public:
  explicit TunnelProcess(platform::Child child) : child_(std::move(child)) {}
  ~TunnelProcess() { child_.release(); }
  TunnelProcess(const TunnelProcess&) = delete;
  TunnelProcess& operator=(const TunnelProcess&) = delete;

  // Kills the process and waits until it has ended (a few seconds at most).
  // A process that has already ended is no error.
  void end() {
    std::lock_guard lock(mutex_);
    (void)child_.kill();
    (void)child_.wait(kEndWait);
  }

  // Readable once the process has ended (for poll); valid while the handle lives.
  int ended_fd() const { return child_.pidfd(); }

  // Reaps the process once it has ended, so that a tunnel whose cloudflared
  // stopped on its own leaves no zombie.
  void reap() {
    std::lock_guard lock(mutex_);
    (void)child_.running();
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

// Waits at most `timeout_ms` (-1: without limit) for the process to end;
// answers whether it has.
bool wait_for_end(const TunnelProcess& process, int timeout_ms) {
  pollfd p{process.ended_fd(), POLLIN, 0};
  std::optional<std::chrono::milliseconds> timeout;
  if (timeout_ms >= 0) timeout = std::chrono::milliseconds(timeout_ms);
  auto ready = platform::wait_ready(std::span(&p, 1), timeout);
  return !ready || *ready != 0;  // ended, or a handle that cannot be watched
}

// Keeps the log of a tunnel whose address is known within kLogLimit until
// the process ends.
void keep_log_bounded(int log, const TunnelProcess& process) {
  while (!wait_for_end(process, kFollowStepMs)) {
    auto info = base::file_info(log);
    if (info && info->size > kLogLimit) (void)base::set_size(log, 0);
  }
}

// Follows cloudflared's log file line by line for as long as the process
// runs, sends the first public address found and reads no further (the log
// is then kept small), then, once the process has ended, closes the
// channel, reaps it and removes its log. Never touches the registry.
void tunnel_url_watcher(base::UniqueFd log, fs::path log_path,
                        std::shared_ptr<AddressChannel> channel,
                        std::shared_ptr<TunnelProcess> process) {
  auto matcher = TunnelAddressMatcher::compile();
  bool sent = false;
  bool ended = false;
  std::string line;
  auto look_at = [&] {
    if (sent || !matcher) return;
    if (auto address = matcher->find(line)) {
      channel->send(std::move(*address));
      sent = true;
    }
  };
  std::vector<char> buffer(kReadBuffer);
  while (!sent) {
    auto got = base::read_some(log.get(), buffer.data(), buffer.size());
    if (!got) break;  // a read failure
    const size_t n = *got;
    if (n == 0) {
      // Nothing new: the whole log has been read once the process has ended.
      if (ended) break;
      ended = wait_for_end(*process, kFollowStepMs);
      continue;
    }
    for (size_t i = 0; i < n && !sent; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        look_at();
        line.clear();
      } else if (line.size() < kMaxLine) {
        line.push_back(c);
      }
    }
  }
  if (ended) look_at();  // a last line without a line end
  channel->close();
  if (sent) {
    keep_log_bounded(log.get(), *process);
  } else if (!ended) {
    wait_for_end(*process, -1);
  }
  log.reset();
  process->reap();
  std::error_code ec;
  fs::remove(log_path, ec);
}

// Creates the log file of a new tunnel: the write end for cloudflared (as
// its path) and the watcher's own, which reads it and cuts it back.
struct TunnelLog {
  fs::path path;
  base::UniqueFd reader;
};
Result<TunnelLog> create_tunnel_log(base::Context& app) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path folder = *data / kLogFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(base::os_error_message(ec));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = folder / ("cloudflared-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(log_counter.fetch_add(1)) + ".log");
    auto fd = base::open_file(
        path, {.access = base::Access::ReadWrite, .create = base::Create::New, .mode = 0600});
    if (fd) return TunnelLog{path, std::move(*fd)};
    if (fd.error().code != EEXIST) return fd.take_error();
  }
  return make_error(base::os_error_message(EEXIST));
}

// Removes the log files of tunnels that no longer run (after stopping them all).
void remove_tunnel_logs(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  std::error_code ec;
  for (fs::directory_iterator it(*data_dir / kLogFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
  }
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

  auto log = create_tunnel_log(app);
  if (!log) return make_error("Lỗi khởi tạo tiến trình: " + log.error());
  platform::Command command;
  command.program = program.string();
  command.args = {"tunnel", "--url", "http://localhost:" + std::to_string(port),
                  "--http-host-header", local_host};
  command.out = platform::Output::null();
  command.err = platform::Output::append_to(log->path);  // where it prints its address
  command.new_session = true;  // it runs on independently of the application
  auto spawned = platform::spawn(std::move(command));
  if (!spawned) {
    std::error_code ec;
    fs::remove(log->path, ec);
    return make_error("Lỗi khởi tạo tiến trình: " + spawned.error());
  }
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
    std::thread(tunnel_url_watcher, std::move(log->reader), log->path, channel, process).detach();
  } catch (const std::system_error& e) {
    process->end();
    remove_entry_of(local_host, process, state);
    std::error_code ec;
    fs::remove(log->path, ec);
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
  remove_tunnel_logs(state.data_dir);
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
