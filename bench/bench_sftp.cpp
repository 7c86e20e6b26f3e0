// SFTP transfer speed: upload_file and download_file of one 200 MB file
// through varnoke-invoke against OpenSSH's sshd on loopback, beside OpenSSH's
// own `sftp -b` moving the same file to and from the same server with the
// same key, the two taking turns, each starting with the disk caught up. The ratios are sftp's
// median time over ours (1.0: as fast; the aim is at least 0.9), printed with the runner's CPU time
// per transfer and its peak memory over the runs beside its idle size.
//
//   bench_sftp [megabytes] [runs]      (defaults 200 and 5; port 22160)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"

namespace fs = std::filesystem;
using varnoke::bench::median;
using varnoke::bench::seconds_of;
using varnoke::test::Json;

namespace {

constexpr uint16_t kPort = 22160;

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (megabytes < 1 || runs < 1)
    varnoke::bench::fail("bench_sftp", "usage: bench_sftp [megabytes] [runs]");
  varnoke::bench::SshBench bench("bench_sftp", kPort, "sftp");
  const fs::path local = bench.work("local.bin");
  if (!varnoke::bench::write_random_file(local, megabytes))
    bench.fail("cannot write " + local.string());
  const std::string remote = (bench.server().files() / "ours.bin").string();
  const std::string remote_sftp = (bench.server().files() / "theirs.bin").string();
  const fs::path back = bench.work("ours-back.bin"), back_sftp = bench.work("theirs-back.bin");
  bench.list_files();  // the host key is recorded outside the timing

  const long idle_kb = bench.runner_kb();
  bench.reset_runner_peak();
  const auto long_wait = std::chrono::minutes(10);
  const pid_t pid = bench.runner_pid();
  std::vector<double> ours_up, ours_down, theirs_up, theirs_down, cpu_up, cpu_down;
  for (int run = 0; run < runs; ++run) {
    double cpu = varnoke::bench::process_cpu(pid);
    ours_up.push_back(seconds_of([&] {
      bench.expect_ok(bench.runner().call("upload_file",
                                          {{"serverId", bench.server_id()},
                                           {"localPath", local.string()},
                                           {"remotePath", remote}},
                                          long_wait),
                      "upload_file");
    }));
    cpu_up.push_back(varnoke::bench::process_cpu(pid) - cpu);
    theirs_up.push_back(seconds_of([&] {
      bench.run_sftp("put " + local.string() + " " + remote_sftp + "\n", "127.0.0.1", kPort);
    }));
    cpu = varnoke::bench::process_cpu(pid);
    ours_down.push_back(seconds_of([&] {
      bench.expect_ok(bench.runner().call("download_file",
                                          {{"serverId", bench.server_id()},
                                           {"remotePath", remote},
                                           {"localPath", back.string()}},
                                          long_wait),
                      "download_file");
    }));
    cpu_down.push_back(varnoke::bench::process_cpu(pid) - cpu);
    theirs_down.push_back(seconds_of([&] {
      bench.run_sftp("get " + remote_sftp + " " + back_sftp.string() + "\n", "127.0.0.1", kPort);
    }));
    if (fs::file_size(back) != fs::file_size(local)) bench.fail("download incomplete");
  }
  const long peak_kb = bench.runner_peak_kb();
  if (!varnoke::bench::same_contents(back, local)) {
    bench.fail("the downloaded file differs from the uploaded one");
  }

  const double mb = static_cast<double>(megabytes);
  auto print = [&](const char* what, const std::vector<double>& ours,
                   const std::vector<double>& theirs, const std::vector<double>& cpu) {
    const double us = median(ours), them = median(theirs);
    std::printf(
        "  %-9s ours %.2f s (%.0f MB/s, runner CPU %.2f s), sftp -b %.2f s (%.0f MB/s), "
        "ratio %.2f (aim >= 0.90)\n",
        what, us, mb / us, median(cpu), them, mb / them, them / us);
  };
  std::printf("SFTP %zu MB on loopback (medians of %d runs, taking turns with sftp -b)\n",
              megabytes, runs);
  print("upload:", ours_up, theirs_up, cpu_up);
  print("download:", ours_down, theirs_down, cpu_down);
  std::printf("  runner memory: idle %.1f MB, peak %.1f MB during the transfers (+%.1f MB)\n",
              idle_kb / 1024.0, peak_kb / 1024.0, (peak_kb - idle_kb) / 1024.0);
  return 0;
}
