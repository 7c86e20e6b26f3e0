// Memory of a large SFTP transfer: the runner's peak resident memory while
// upload_file and then download_file move one 1 GB file to and from OpenSSH's
// sshd on loopback, beside the runner's idle size (after a first listing,
// so the connection's own memory counts as idle). The aim: a peak under
// idle + 64 MB either way.
//
//   bench_transfer_memory [megabytes]      (default 1024; port 22161)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using varnoke::test::Invoker;
using varnoke::test::Json;

namespace {

constexpr uint16_t kPort = 22161;
constexpr long kAimKb = 64 * 1024;

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_transfer_memory", why);
}

void expect_value(const Json& answer, const char* what) {
  if (!answer.value("ok", false)) fail(std::string(what) + ": " + answer.dump());
}

// A file of `megabytes` pseudo-random bytes, written a megabyte at a time.
void write_large_file(const fs::path& path, size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> piece(1024 * 1024);
  uint32_t x = 2463534242u;
  for (size_t m = 0; m < megabytes; ++m) {
    for (char& c : piece) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  if (!out) fail("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (megabytes < 1) fail("usage: bench_transfer_memory [megabytes]");
  varnoke::test::TempDir work("varnoke-bench-transfer-memory");
  std::optional<varnoke::test::SshServer> started;
  started.emplace(kPort);
  varnoke::bench::cleanup() = [&] { started.reset(); };
  const varnoke::test::SshServer& server = *started;

  const fs::path local = work / "local.bin";
  write_large_file(local, megabytes);

  Invoker::Options options;
  options.home = work / "home";
  options.data_home = work / "data";
  Invoker runner(options);
  Json record{{"id", ""},
              {"name", "bench"},
              {"host", "127.0.0.1"},
              {"port", server.port()},
              {"protocol", "sftp"},
              {"username", server.user()},
              {"password", nullptr},
              {"ssh_key", server.private_key()}};
  expect_value(runner.call("add_server", {{"server", record}}), "add_server");
  const std::string id = runner.call("get_servers")["value"][0]["id"];
  const std::string remote = (server.files() / "large.bin").string();
  expect_value(
      runner.call("list_remote_dir", {{"serverId", id}, {"path", server.files().string()}}),
      "list_remote_dir");

  const pid_t pid = runner.pid();
  const auto long_wait = std::chrono::minutes(30);
  const long idle_kb = varnoke::bench::status_kb(pid, "VmRSS");
  varnoke::bench::reset_peak(pid);
  expect_value(
      runner.call("upload_file",
                  {{"serverId", id}, {"localPath", local.string()}, {"remotePath", remote}},
                  long_wait),
      "upload_file");
  const long upload_kb = varnoke::bench::status_kb(pid, "VmHWM");
  varnoke::bench::reset_peak(pid);
  const fs::path back = work / "back.bin";
  expect_value(runner.call("download_file",
                           {{"serverId", id}, {"remotePath", remote}, {"localPath", back.string()}},
                           long_wait),
               "download_file");
  const long download_kb = varnoke::bench::status_kb(pid, "VmHWM");
  if (fs::file_size(back) != fs::file_size(local)) fail("download incomplete");

  std::printf("SFTP transfer of %zu MB, the runner's resident memory:\n", megabytes);
  std::printf("  idle                %7.1f MB\n", idle_kb / 1024.0);
  std::printf("  peak during upload  %7.1f MB  (idle + %.1f MB, aim < idle + 64 MB: %s)\n",
              upload_kb / 1024.0, (upload_kb - idle_kb) / 1024.0,
              upload_kb - idle_kb < kAimKb ? "met" : "missed");
  std::printf("  peak during download%7.1f MB  (idle + %.1f MB, aim < idle + 64 MB: %s)\n",
              download_kb / 1024.0, (download_kb - idle_kb) / 1024.0,
              download_kb - idle_kb < kAimKb ? "met" : "missed");
  started.reset();
  return 0;
}
