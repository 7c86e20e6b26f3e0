// Memory of a large SFTP transfer: the runner's peak resident memory while
// upload_file and then download_file move one 1 GB file to and from OpenSSH's
// sshd on loopback, beside the runner's idle size (after a first listing,
// so the connection's own memory counts as idle). The aim: a peak under
// idle + 64 MB either way.
//
//   bench_transfer_memory [megabytes]      (default 1024; port 22161)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kPort = 22161;
constexpr long kAimKb = 64 * 1024;

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (megabytes < 1) {
    varnoke::bench::fail("bench_transfer_memory", "usage: bench_transfer_memory [megabytes]");
  }
  varnoke::bench::SshBench bench("bench_transfer_memory", kPort, "sftp");
  const fs::path local = bench.work("local.bin"), back = bench.work("back.bin");
  if (!varnoke::bench::write_random_file(local, megabytes)) {
    bench.fail("cannot write " + local.string());
  }
  const std::string remote = (bench.server().files() / "large.bin").string();
  bench.list_files();

  const auto long_wait = std::chrono::minutes(30);
  const long idle_kb = bench.runner_kb();
  bench.reset_runner_peak();
  bench.expect_ok(
      bench.runner().call(
          "upload_file",
          {{"serverId", bench.server_id()}, {"localPath", local.string()}, {"remotePath", remote}},
          long_wait),
      "upload_file");
  const long upload_kb = bench.runner_peak_kb();
  bench.reset_runner_peak();
  bench.expect_ok(
      bench.runner().call(
          "download_file",
          {{"serverId", bench.server_id()}, {"remotePath", remote}, {"localPath", back.string()}},
          long_wait),
      "download_file");
  const long download_kb = bench.runner_peak_kb();
  if (!varnoke::bench::same_contents(back, local)) {
    bench.fail("the downloaded file differs from the uploaded one");
  }

  std::printf("SFTP transfer of %zu MB, the runner's resident memory:\n", megabytes);
  std::printf("  idle                %7.1f MB\n", idle_kb / 1024.0);
  std::printf("  peak during upload  %7.1f MB  (idle + %.1f MB, aim < idle + 64 MB: %s)\n",
              upload_kb / 1024.0, (upload_kb - idle_kb) / 1024.0,
              upload_kb - idle_kb < kAimKb ? "met" : "missed");
  std::printf("  peak during download%7.1f MB  (idle + %.1f MB, aim < idle + 64 MB: %s)\n",
              download_kb / 1024.0, (download_kb - idle_kb) / 1024.0,
              download_kb - idle_kb < kAimKb ? "met" : "missed");
  return 0;
}
