// SFTP transfer speed: upload_file and download_file of one 200 MB file
// through varnoke-invoke against OpenSSH's sshd on loopback, beside OpenSSH's
// own `sftp -b` moving the same file to and from the same server with the
// same key, the two taking turns. The ratios are sftp's median time over
// ours (1.0: as fast; the aim is at least 0.9), printed with the runner's
// peak memory over the runs beside its idle size.
//
//   bench_sftp [megabytes] [runs]      (defaults 200 and 5; port 22160)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/process.h"
#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::test::Invoker;
using varnoke::test::Json;

namespace {

constexpr uint16_t kPort = 22160;

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return varnoke::bench::ms_since(start) / 1000;
}

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_sftp", why);
}

void expect_value(const Json& answer, const char* what) {
  if (!answer.value("ok", false)) fail(std::string(what) + ": " + answer.dump());
}

void run_sftp(const fs::path& key, const varnoke::test::SshServer& server, const std::string& batch,
              const fs::path& batch_file) {
  varnoke::test::write_file(batch_file, batch);
  auto done = varnoke::platform::run(
      varnoke::platform::Command{
          "/usr/bin/sftp",
          {"-q", "-b", batch_file.string(), "-i", key.string(), "-P", std::to_string(server.port()),
           "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
           "BatchMode=yes", server.user() + "@127.0.0.1"}},
      {.timeout = std::chrono::minutes(10)});
  if (!done || !done->success()) fail("sftp failed: " + (done ? done->err : done.error()));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (megabytes < 1 || runs < 1) fail("usage: bench_sftp [megabytes] [runs]");
  varnoke::test::TempDir work("varnoke-bench-sftp");
  std::optional<varnoke::test::SshServer> started;
  started.emplace(kPort);
  varnoke::bench::cleanup() = [&] { started.reset(); };
  const varnoke::test::SshServer& server = *started;
  const fs::path key = work / "key";
  varnoke::test::write_file(key, server.private_key());
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);

  std::string data(megabytes * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  const fs::path local = work / "local.bin";
  varnoke::test::write_file(local, data);
  data.clear();
  data.shrink_to_fit();

  Invoker::Options options;
  options.home = work / "home";
  options.data_home = work / "data";
  Invoker runner(options);
  Json server_record{{"id", ""},
                     {"name", "bench"},
                     {"host", "127.0.0.1"},
                     {"port", server.port()},
                     {"protocol", "sftp"},
                     {"username", server.user()},
                     {"password", nullptr},
                     {"ssh_key", server.private_key()}};
  expect_value(runner.call("add_server", {{"server", server_record}}), "add_server");
  const std::string id = runner.call("get_servers")["value"][0]["id"];
  const std::string remote = (server.files() / "ours.bin").string();
  const std::string remote_sftp = (server.files() / "theirs.bin").string();
  // One listing first, so the host key is recorded outside the timing.
  expect_value(
      runner.call("list_remote_dir", {{"serverId", id}, {"path", server.files().string()}}),
      "list_remote_dir");

  const long idle_kb = varnoke::bench::status_kb(runner.pid(), "VmRSS");
  varnoke::bench::reset_peak(runner.pid());
  const auto long_wait = std::chrono::minutes(10);
  std::vector<double> ours_up, ours_down, theirs_up, theirs_down;
  for (int run = 0; run < runs; ++run) {
    ours_up.push_back(seconds_of([&] {
      expect_value(
          runner.call("upload_file",
                      {{"serverId", id}, {"localPath", local.string()}, {"remotePath", remote}},
                      long_wait),
          "upload_file");
    }));
    theirs_up.push_back(seconds_of([&] {
      run_sftp(key, server, "put " + local.string() + " " + remote_sftp + "\n", work / "put.batch");
    }));
    ours_down.push_back(seconds_of([&] {
      expect_value(runner.call("download_file",
                               {{"serverId", id},
                                {"remotePath", remote},
                                {"localPath", (work / "ours-back.bin").string()}},
                               long_wait),
                   "download_file");
    }));
    theirs_down.push_back(seconds_of([&] {
      run_sftp(key, server, "get " + remote_sftp + " " + (work / "theirs-back.bin").string() + "\n",
               work / "get.batch");
    }));
    if (fs::file_size(work / "ours-back.bin") != fs::file_size(local)) fail("download incomplete");
  }
  const long peak_kb = varnoke::bench::status_kb(runner.pid(), "VmHWM");

  const double mb = static_cast<double>(megabytes);
  const double up = varnoke::bench::median(ours_up), down = varnoke::bench::median(ours_down);
  const double their_up = varnoke::bench::median(theirs_up);
  const double their_down = varnoke::bench::median(theirs_down);
  std::printf("SFTP %zu MB on loopback (medians of %d runs, taking turns with sftp -b)\n",
              megabytes, runs);
  std::printf(
      "  upload:   ours %.2f s (%.0f MB/s), sftp -b %.2f s (%.0f MB/s), ratio %.2f (aim >= 0.90)\n",
      up, mb / up, their_up, mb / their_up, their_up / up);
  std::printf(
      "  download: ours %.2f s (%.0f MB/s), sftp -b %.2f s (%.0f MB/s), ratio %.2f (aim >= 0.90)\n",
      down, mb / down, their_down, mb / their_down, their_down / down);
  std::printf("  runner memory: idle %.1f MB, peak %.1f MB during the transfers (+%.1f MB)\n",
              idle_kb / 1024.0, peak_kb / 1024.0, (peak_kb - idle_kb) / 1024.0);
  started.reset();
  return 0;
}
