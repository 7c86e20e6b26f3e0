#pragma once

// What the benchmark programs share: timing, medians, CPU and memory of a
// process, giving up with a message after stopping what the run started,
// and the loopback sshd with a runner that the SSH and SFTP benchmarks
// start from.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace varnoke::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time `work` takes in seconds, started with nothing left for the disk
// to write: a benchmark that writes large files somewhere would otherwise
// have the one that runs when the system flushes the others' pay for them.
inline double seconds_of(const std::function<void()>& work) {
  ::sync();
  const auto start = Clock::now();
  work();
  return ms_since(start) / 1000;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); 0 when missing.
inline long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

// Starts the peak of a process's resident memory (VmHWM) afresh.
inline void reset_peak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// CPU seconds (user + system) of a /proc/.../stat file; 0 when unreadable.
inline double stat_cpu_seconds(const std::filesystem::path& stat_file) {
  std::ifstream stat(stat_file);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds (user + system) used by a process, all its threads together.
inline double process_cpu(pid_t pid) {
  return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

// CPU seconds (user + system) used by each thread of a process but its main
// one, by thread id.
inline std::vector<std::pair<pid_t, double>> side_thread_cpu(pid_t pid) {
  std::vector<std::pair<pid_t, double>> threads;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t tid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
    if (tid == pid) continue;
    threads.emplace_back(tid, stat_cpu_seconds(entry.path() / "stat"));
  }
  return threads;
}

// Stops the servers of the run; set once they can exist.
inline std::function<void()>& cleanup() {
  static std::function<void()> fn;
  return fn;
}

// Prints "<program>: <why>", runs the clean-up and exits with 1.
[[noreturn]] inline void fail(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  if (cleanup()) cleanup()();
  std::exit(1);
}

// A file of `megabytes` pseudo-random bytes (nothing a transfer could
// compress), written a megabyte at a time; false when it cannot be written.
inline bool write_random_file(const std::filesystem::path& path, size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> piece(1024 * 1024);
  uint32_t x = 2463534242u;
  for (size_t m = 0; m < megabytes && out; ++m) {
    for (char& c : piece) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  out.close();
  return static_cast<bool>(out);
}

// Whether two files hold the same bytes, compared a megabyte at a time.
inline bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1024 * 1024), y(1024 * 1024);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() ||
        !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) {
      return false;
    }
    if (first.gcount() == 0) return true;
  }
}

// OpenSSH's sshd on a loopback port and a runner whose vault holds it as one
// server, logged in with the server's key, in a temporary folder of the
// benchmark's own; both are stopped when the benchmark gives up.
class SshBench {
 public:
  // `program` names the benchmark in its failures; `protocol` is the vault
  // record's ("sftp" or "ssh").
  SshBench(const char* program, uint16_t port, const std::string& protocol)
      : program_(program), work_(std::string("varnoke-") + program) {
    server_.emplace(port);
    cleanup() = [this] {
      runner_.reset();
      server_.reset();
    };
    test::Invoker::Options options;
    options.home = work_ / "home";
    options.data_home = work_ / "data";
    runner_.emplace(options);
    const test::Json record{{"id", ""},
                            {"name", "bench"},
                            {"host", "127.0.0.1"},
                            {"port", server_->port()},
                            {"protocol", protocol},
                            {"username", server_->user()},
                            {"password", nullptr},
                            {"ssh_key", server_->private_key()}};
    server_id_ = add_server(record);
  }
  ~SshBench() { cleanup() = nullptr; }
  SshBench(const SshBench&) = delete;
  SshBench& operator=(const SshBench&) = delete;

  const test::SshServer& server() const { return *server_; }
  test::Invoker& runner() { return *runner_; }
  pid_t runner_pid() const { return runner_->pid(); }
  const std::string& server_id() const { return server_id_; }
  std::filesystem::path work(const std::string& name) const { return work_ / name; }

  [[noreturn]] void fail(const std::string& why) const { bench::fail(program_, why); }
  // Gives up unless `answer` is a success.
  void expect_ok(const test::Json& answer, const std::string& what) const {
    if (!answer.value("ok", false)) fail(what + ": " + answer.dump());
  }
  // Adds `record` (a vault server under a name of its own) and answers its id.
  std::string add_server(const test::Json& record) {
    expect_ok(runner_->call("add_server", {{"server", record}}), "add_server");
    const test::Json servers = runner_->call("get_servers");
    for (const test::Json& server : servers["value"]) {
      if (server["name"] == record["name"]) return server["id"];
    }
    fail("add_server: " + record["name"].dump() + " is not listed: " + servers.dump());
  }
  // One listing of the server's folder (through the record `id`, by default
  // the one of the constructor): the host key is recorded, and what the
  // connection leaves in the runner counts as its idle size.
  void list_files(const std::string& id = "") {
    expect_ok(runner_->call("list_remote_dir", {{"serverId", id.empty() ? server_id_ : id},
                                                {"path", server_->files().string()}}),
              "list_remote_dir");
  }

  // Runs one batch of OpenSSH's sftp as the server's user with the server's
  // key, against `host`:`port` (the server itself, or a proxy in front of
  // it); the server's key is not checked. Gives up when sftp fails.
  void run_sftp(const std::string& batch, const std::string& host, uint16_t port) const {
    const std::filesystem::path key = work("key"), batch_file = work("sftp.batch");
    if (!std::filesystem::exists(key)) {
      test::write_file(key, server_->private_key());
      std::filesystem::permissions(
          key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    test::write_file(batch_file, batch);
    auto done =
        platform::run(platform::Command{"/usr/bin/sftp",
                                        {"-q", "-b", batch_file.string(), "-i", key.string(), "-P",
                                         std::to_string(port), "-o", "StrictHostKeyChecking=no",
                                         "-o", "UserKnownHostsFile=/dev/null", "-o",
                                         "BatchMode=yes", server_->user() + "@" + host}},
                      {.timeout = std::chrono::minutes(30)});
    if (!done || !done->success()) fail("sftp failed: " + (done ? done->err : done.error()));
  }

  // The runner's resident memory now, and its peak since reset_peak(), in kB.
  long runner_kb() const { return status_kb(runner_pid(), "VmRSS"); }
  long runner_peak_kb() const { return status_kb(runner_pid(), "VmHWM"); }
  void reset_runner_peak() const { reset_peak(runner_pid()); }

 private:
  const char* program_;
  test::TempDir work_;
  std::optional<test::SshServer> server_;
  std::optional<test::Invoker> runner_;
  std::string server_id_;
};

}  // namespace varnoke::bench
