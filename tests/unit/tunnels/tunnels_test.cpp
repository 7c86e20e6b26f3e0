// Public tunnels through the runner, with the stand-in cloudflared in a
// temporary install folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/layout.h"
#include "support/test_install.h"

extern char** environ;

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

const std::string kStopped = "Đã tắt Tunnel";
const std::string kTimeout =
    "Quá thời gian chờ (10s). Không lấy được link Public, vui lòng kiểm tra mạng!";

fs::path standin_binary() {
  return standin_path("cloudflared");
}

// What one start of the stand-in recorded about itself.
struct StandinRun {
  pid_t pid = -1;
  std::string mode, in, out, address, second;
  std::vector<std::string> args;
};

// A process that exists and is not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A process that no longer exists at all (ended and reaped).
bool gone(pid_t pid) {
  return !fs::exists("/proc/" + std::to_string(pid));
}

// An installation with the stand-in as its cloudflared.
struct Install : TestInstall {
  fs::path bin = platform::layout::cloudflared_dir(install);

  Install() : TestInstall("varnoke-tunnel") {
    fs::create_directories(bin);
    fs::copy_file(standin_binary(), bin / "cloudflared");
  }
  void set_mode(const std::string& mode) { write_file(bin / "standin-mode", mode + "\n"); }

  std::vector<StandinRun> runs() const {
    std::vector<StandinRun> all;
    for (const auto& e : fs::directory_iterator(bin)) {
      const auto name = e.path().filename().string();
      if (name.rfind("run-", 0) != 0 || name.find(".tmp") != std::string::npos) continue;
      StandinRun run;
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pid") run.pid = std::stoi(value);
        if (key == "mode") run.mode = value;
        if (key == "stdin") run.in = value;
        if (key == "stdout") run.out = value;
        if (key == "address") run.address = value;
        if (key == "second") run.second = value;
        if (key == "arg") run.args.push_back(value);
      }
      all.push_back(run);
    }
    return all;
  }
  // The run that printed `address`.
  StandinRun run_of(const std::string& address) const {
    for (const auto& r : runs()) {
      if (r.address == address) return r;
    }
    ADD_FAILURE() << "no stand-in run printed " << address;
    return {};
  }
};

Json start(Invoker& runner, const std::string& host, int port = 8080) {
  return runner.call("start_cloudflare_tunnel", {{"localHost", host}, {"port", port}});
}

// Starts `program` as our own child, with its output thrown away, as a
// cloudflared left over from an earlier run would be.
pid_t spawn_quietly(const fs::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether our child `pid` ends within a generous limit (reaping it).
bool child_ends(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(Tunnels, StartListAndStop) {
  Install install;
  Invoker runner(install.options());
  EXPECT_EQ(runner.value("get_active_tunnels"), Json::object());

  const Json answer = start(runner, "site.test", 8080);
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  const std::string address = answer["value"];
  const StandinRun run = install.run_of(address);
  EXPECT_EQ(run.args, (std::vector<std::string>{"tunnel", "--url", "http://localhost:8080",
                                                "--http-host-header", "site.test"}));
  EXPECT_EQ(run.out, "/dev/null");
  EXPECT_EQ(run.in, "/dev/null");
  EXPECT_TRUE(alive(run.pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), (Json{{"site.test", address}}));

  EXPECT_EQ(runner.value("stop_cloudflare_tunnel", {{"localHost", "other.test"}}), kStopped);
  EXPECT_TRUE(alive(run.pid));
  EXPECT_EQ(runner.value("stop_cloudflare_tunnel", {{"localHost", "site.test"}}), kStopped);
  EXPECT_TRUE(gone(run.pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), Json::object());
  EXPECT_EQ(runner.finish(), 0);
}

TEST(Tunnels, FirstAddressCountsAndARestartReplacesTheTunnel) {
  Install install;
  install.set_mode("two-urls");
  Invoker runner(install.options());
  const Json first = start(runner, "H", 80);
  ASSERT_TRUE(first["ok"].get<bool>()) << first.dump();
  const StandinRun first_run = install.run_of(first["value"]);
  ASSERT_EQ(first_run.args.size(), 5u);
  EXPECT_EQ(first_run.args[2], "http://localhost:80");

  install.set_mode("normal");
  const Json second = start(runner, "H", 80);
  ASSERT_TRUE(second["ok"].get<bool>()) << second.dump();
  EXPECT_NE(second["value"], first["value"]);
  EXPECT_NE(second["value"], first_run.second);
  const StandinRun second_run = install.run_of(second["value"]);
  EXPECT_TRUE(gone(first_run.pid));
  EXPECT_TRUE(alive(second_run.pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), (Json{{"H", second["value"]}}));

  EXPECT_EQ(runner.value("stop_cloudflare_tunnel"), kStopped);
  EXPECT_TRUE(gone(second_run.pid));
  EXPECT_EQ(runner.finish(), 0);
}

TEST(Tunnels, FailedStartsLeaveNoEntryAndNoProcess) {
  Install install;
  Invoker runner(install.options());
  const Json kept = start(runner, "keep.test");
  ASSERT_TRUE(kept["ok"].get<bool>()) << kept.dump();
  const StandinRun kept_run = install.run_of(kept["value"]);

  // cloudflared that ends before printing an address, also when its last
  // words name the service endpoint: the time-out text, at once.
  for (const std::string mode : {"exit-early", "network-error"}) {
    SCOPED_TRACE(mode);
    install.set_mode(mode);
    const size_t before = install.runs().size();
    EXPECT_EQ(runner.error("start_cloudflare_tunnel", {{"localHost", "fail.test"}, {"port", 80}}),
              kTimeout);
    const auto runs = install.runs();
    ASSERT_EQ(runs.size(), before + 1);
    for (const auto& r : runs) {
      if (r.mode == mode) {
        EXPECT_TRUE(gone(r.pid));
      }
    }
  }

  // Host names cloudflared would read as options are refused before anything
  // starts.
  for (const std::string& host :
       std::vector<std::string>{"-h", "--url", "--http-host-header=x", std::string("a\0b", 3)}) {
    const size_t before = install.runs().size();
    const std::string error =
        runner.error("start_cloudflare_tunnel", {{"localHost", host}, {"port", 80}});
    EXPECT_EQ(error.rfind("Tên host không hợp lệ", 0), 0u) << error;
    EXPECT_EQ(install.runs().size(), before);
  }
  EXPECT_EQ(runner.value("get_active_tunnels"), (Json{{"keep.test", kept["value"]}}));
  EXPECT_TRUE(alive(kept_run.pid));

  // A program that cannot be started: the host's running tunnel has already
  // been ended and no entry is left.
  fs::remove(install.bin / "cloudflared");
  EXPECT_EQ(runner.error("start_cloudflare_tunnel", {{"localHost", "keep.test"}, {"port", 80}}),
            "Lỗi khởi tạo tiến trình: No such file or directory (os error 2)");
  EXPECT_TRUE(gone(kept_run.pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), Json::object());
  EXPECT_EQ(runner.finish(), 0);
}

// The one test that waits out the time limit. The mode comes through the
// environment, which cloudflared inherits from the application.
TEST(Tunnels, SilentCloudflaredTimesOut) {
  Install install;
  Invoker runner(install.options({{"VARNOKE_CLOUDFLARED_MODE", "silent"}}));
  EXPECT_EQ(runner.error("start_cloudflare_tunnel", {{"localHost", "quiet.test"}, {"port", 80}}),
            kTimeout);
  const auto runs = install.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].mode, "silent");
  EXPECT_TRUE(gone(runs[0].pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), Json::object());
  EXPECT_EQ(runner.finish(), 0);
}

TEST(Tunnels, ATunnelOutlivesTheApplicationUntilEveryTunnelIsStopped) {
  Install install;
  const Invoker::Options options = install.options();
  const fs::path logs = install.data / "tunnels";
  pid_t pid = -1;
  {
    Invoker runner(options);
    const Json answer = start(runner, "site.test");
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    pid = install.run_of(answer["value"]).pid;
    EXPECT_EQ(runner.finish(), 0);
  }
  // Its output goes to a file of the data folder, which it keeps writing
  // (the stand-in, like cloudflared, ends when a log line cannot be written).
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(logs)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const auto size = fs::file_size(files[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(alive(pid)) << "the tunnel runs on without the application";
  EXPECT_GT(fs::file_size(files[0]), size);

  // The next run does not list it, and stopping every tunnel ends it.
  Invoker runner(options);
  EXPECT_EQ(runner.value("get_active_tunnels"), Json::object());
  EXPECT_EQ(runner.value("stop_cloudflare_tunnel"), kStopped);
  EXPECT_FALSE(alive(pid));
  EXPECT_TRUE(fs::is_empty(logs));
  EXPECT_EQ(runner.finish(), 0);
}

// Whether `done` holds within `timeout`, looking every 20 ms.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// cloudflared that logs without pause once its address is out: its log in
// the data folder is cut back past 4 MiB while the application runs, and
// the tunnel goes on.
TEST(Tunnels, ALogWrittenWithoutPauseIsCutBack) {
  Install install;
  install.set_mode("flood");
  Invoker runner(install.options());
  const Json answer = start(runner, "flood.test");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  const StandinRun run = install.run_of(answer["value"]);
  struct EndAtLast {
    pid_t pid;
    ~EndAtLast() {
      if (alive(pid)) ::kill(pid, SIGKILL);
    }
  } end_at_last{run.pid};

  // The stand-in writes 64 MiB, waiting whenever its log holds 16 MiB: it
  // gets through only when the log is cut back meanwhile.
  const fs::path done = install.bin / ("flood-done-" + std::to_string(run.pid));
  EXPECT_TRUE(eventually([&] { return fs::exists(done); }, std::chrono::seconds(60)));
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(install.data / "tunnels")) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(
      eventually([&] { return fs::file_size(logs[0]) <= (4u << 20); }, std::chrono::seconds(10)))
      << fs::file_size(logs[0]);
  EXPECT_TRUE(alive(run.pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), (Json{{"flood.test", answer["value"]}}));
  EXPECT_EQ(runner.value("stop_cloudflare_tunnel"), kStopped);
  EXPECT_TRUE(gone(run.pid));
  EXPECT_EQ(runner.finish(), 0);
}

TEST(Tunnels, StopAllEndsOurCloudflaredOnly) {
  Install install;
  TempDir elsewhere("varnoke-foreign");
  fs::copy_file(standin_binary(), elsewhere / "cloudflared");
  const pid_t earlier = spawn_quietly(install.bin / "cloudflared");  // an earlier run's
  const pid_t foreign = spawn_quietly(elsewhere / "cloudflared");

  Invoker runner(install.options());
  EXPECT_EQ(runner.value("stop_cloudflare_tunnel", {{"localHost", nullptr}}), kStopped);
  EXPECT_TRUE(child_ends(earlier));

  std::vector<pid_t> ours;
  for (const std::string host : {"a.test", "b.test"}) {
    const Json answer = start(runner, host);
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    ours.push_back(install.run_of(answer["value"]).pid);
  }
  EXPECT_EQ(runner.value("get_active_tunnels").size(), 2u);
  EXPECT_EQ(runner.value("stop_cloudflare_tunnel"), kStopped);
  for (pid_t pid : ours) EXPECT_TRUE(gone(pid));
  EXPECT_EQ(runner.value("get_active_tunnels"), Json::object());

  EXPECT_TRUE(alive(foreign));
  ::kill(foreign, SIGKILL);
  EXPECT_TRUE(child_ends(foreign));
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test
