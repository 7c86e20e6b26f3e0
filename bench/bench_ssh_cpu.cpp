// CPU of an SSH terminal session while input waits: 10 MB pasted through
// ssh_write into a remote shell that reads it slowly (64 KB every 50 ms), so
// most of the paste waits in the session for the server to take it, with a
// resize queued behind it as a window does when it changes size. The
// session holds at most 8 MiB the server has not taken, so the paste goes
// in writes of 1 MiB, each sent again after a pause while it is refused.
// Prints the CPU time of the runner's session thread (every thread but the
// main one) over the wall time until the shell has read everything. The
// aim: under 10 %.
//
//   bench_ssh_cpu [megabytes]      (default 10; port 22162)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_util.h"

using varnoke::bench::Clock;
using varnoke::test::Json;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kPort = 22162;
constexpr size_t kBlock = 65536;
constexpr size_t kPiece = size_t{1} << 20;
const std::string kInputFull =
    "Terminal chưa nhận hết dữ liệu đã gửi (tối đa 8 MiB đang chờ), lần ghi này bị bỏ qua";

double side_cpu(pid_t pid) {
  double total = 0;
  for (const auto& [tid, seconds] : varnoke::bench::side_thread_cpu(pid)) total += seconds;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  if (megabytes < 1) varnoke::bench::fail("bench_ssh_cpu", "usage: bench_ssh_cpu [megabytes]");
  varnoke::bench::SshBench bench("bench_ssh_cpu", kPort, "ssh");
  varnoke::test::Invoker& runner = bench.runner();
  const std::string id = "ssh_bench";
  bench.expect_ok(
      runner.call("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", bench.server_id()}}),
      "ssh_connect_by_server_id");
  auto output = [&] {
    std::string out;
    for (const Json& e : runner.events()) {
      if (e["event"] == "ssh_output:" + id) out += e["payload"].get<std::string>();
    }
    return out;
  };
  auto write = [&](const std::string& data) {
    bench.expect_ok(runner.call("ssh_write", {{"sessionId", id}, {"data", data}}), "ssh_write");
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
  for (size_t at = 0; at < paste.size(); at += kPiece) {
    const Json piece{{"sessionId", id}, {"data", paste.substr(at, kPiece)}};
    for (Json answer = runner.call("ssh_write", piece); !answer.value("ok", false);
         answer = runner.call("ssh_write", piece)) {
      if (answer.value("error", "") != kInputFull) bench.fail("ssh_write: " + answer.dump());
      std::this_thread::sleep_for(20ms);
    }
  }
  bench.expect_ok(runner.call("ssh_resize", {{"sessionId", id}, {"cols", 220}, {"rows", 50}}),
                  "ssh_resize");
  if (!runner.wait_until([&] { return output().find("SLOW-DONE") != std::string::npos; }, 10min)) {
    bench.fail("the remote shell did not read the whole paste");
  }
  const double wall = varnoke::bench::ms_since(start) / 1000;
  const double cpu = side_cpu(pid) - cpu_before;
  (void)runner.call("ssh_disconnect", {{"sessionId", id}});

  std::printf("SSH session, %zu MB pasted into a shell reading 64 KB every 50 ms:\n", megabytes);
  std::printf("  session thread CPU %.2f s over %.2f s wall: %.1f %% (aim < 10 %%)\n", cpu, wall,
              100 * cpu / wall);
  return 0;
}
