// CPU of an SSH terminal session while input waits: 10 MB pasted through
// ssh_write into a remote shell that reads it slowly (64 KB every 50 ms), so
// most of the paste waits in the session for the server to take it, with a
// resize queued behind it as a window does when it changes size. Prints
// the CPU time of the runner's session thread (every thread but the main
// one) over the wall time until the shell has read everything. The aim:
// under 10 %.
//
//   bench_ssh_cpu [megabytes]      (default 10; port 22162)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "bench_util.h"
#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::test::Invoker;
using varnoke::test::Json;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kPort = 22162;
constexpr size_t kBlock = 65536;

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_ssh_cpu", why);
}

double side_cpu(pid_t pid) {
  double total = 0;
  for (const auto& [tid, seconds] : varnoke::bench::side_thread_cpu(pid)) total += seconds;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  if (megabytes < 1) fail("usage: bench_ssh_cpu [megabytes]");
  varnoke::test::TempDir work("varnoke-bench-ssh-cpu");
  std::optional<varnoke::test::SshServer> started;
  started.emplace(kPort);
  varnoke::bench::cleanup() = [&] { started.reset(); };
  const varnoke::test::SshServer& server = *started;

  Invoker::Options options;
  options.home = work / "home";
  options.data_home = work / "data";
  Invoker runner(options);
  Json record{{"id", ""},
              {"name", "bench"},
              {"host", "127.0.0.1"},
              {"port", server.port()},
              {"protocol", "ssh"},
              {"username", server.user()},
              {"password", nullptr},
              {"ssh_key", server.private_key()}};
  if (!runner.call("add_server", {{"server", record}}).value("ok", false)) fail("add_server");
  const std::string server_id = runner.call("get_servers")["value"][0]["id"];
  const std::string id = "ssh_bench";
  const Json connected =
      runner.call("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", server_id}});
  if (!connected.value("ok", false)) fail("ssh_connect_by_server_id: " + connected.dump());
  auto output = [&] {
    std::string out;
    for (const Json& e : runner.events()) {
      if (e["event"] == "ssh_output:" + id) out += e["payload"].get<std::string>();
    }
    return out;
  };
  auto write = [&](const std::string& data) {
    const Json answer = runner.call("ssh_write", {{"sessionId", id}, {"data", data}});
    if (!answer.value("ok", false)) fail("ssh_write: " + answer.dump());
  };

  const size_t blocks = megabytes * 1024 * 1024 / kBlock;
  write("stty raw -echo; i=0; while [ $i -lt " + std::to_string(blocks) +
        " ]; do head -c 65536 >/dev/null; sleep 0.05; i=$((i+1)); done; echo SLOW-\"\"DONE\n");
  std::this_thread::sleep_for(1s);  // the terminal is raw and the reader waits by now
  std::string paste;
  const std::string line =
      "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz012345678\n";
  while (paste.size() < blocks * kBlock) paste += line;
  paste.resize(blocks * kBlock);

  const pid_t pid = runner.pid();
  const double cpu_before = side_cpu(pid);
  const auto start = Clock::now();
  write(paste);
  const Json resized = runner.call("ssh_resize", {{"sessionId", id}, {"cols", 220}, {"rows", 50}});
  if (!resized.value("ok", false)) fail("ssh_resize: " + resized.dump());
  if (!runner.wait_until([&] { return output().find("SLOW-DONE") != std::string::npos; }, 10min)) {
    fail("the remote shell did not read the whole paste");
  }
  const double wall = varnoke::bench::ms_since(start) / 1000;
  const double cpu = side_cpu(pid) - cpu_before;
  (void)runner.call("ssh_disconnect", {{"sessionId", id}});

  std::printf("SSH session, %zu MB pasted into a shell reading 64 KB every 50 ms:\n", megabytes);
  std::printf("  session thread CPU %.2f s over %.2f s wall: %.1f %% (aim < 10 %%)\n", cpu, wall,
              100 * cpu / wall);
  started.reset();
  return 0;
}
