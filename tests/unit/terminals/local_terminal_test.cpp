// Local terminal sessions through the runner: real shells on a
// pseudo-terminal, their output read from the printed events.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "support/invoker.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

const std::string kStarted = "Local shell started";
const std::string kNoSession = "Phiên không tồn tại";
const std::string kInputFull =
    "Terminal chưa nhận hết dữ liệu đã gửi (tối đa 8 MiB đang chờ), lần ghi này bị bỏ qua";
const std::string kReplacement = "\xEF\xBF\xBD";

Invoker::Options with_shell(const std::string& shell) {
  Invoker::Options options;
  options.env["SHELL"] = shell;
  return options;
}

// Everything the session has sent so far, in order.
std::string output_of(const Invoker& runner, const std::string& id) {
  std::string out;
  for (const Json& e : runner.events()) {
    if (e["event"] == "local_output:" + id) out += e["payload"].get<std::string>();
  }
  return out;
}

size_t closed_count(const Invoker& runner, const std::string& id) {
  size_t n = 0;
  for (const Json& e : runner.events()) {
    if (e["event"] == "local_closed:" + id) {
      EXPECT_EQ(e["payload"], "Shell exited");
      ++n;
    }
  }
  return n;
}

bool wait_output(Invoker& runner, const std::string& id, const std::string& text,
                 std::chrono::milliseconds timeout = 10s) {
  bool seen = runner.wait_until(
      [&] { return output_of(runner, id).find(text) != std::string::npos; }, timeout);
  EXPECT_TRUE(seen) << "no \"" << text << "\" in the output of " << id << ":\n"
                    << output_of(runner, id);
  return seen;
}

bool wait_closed(Invoker& runner, const std::string& id, std::chrono::milliseconds timeout = 10s) {
  bool closed = runner.wait_until([&] { return closed_count(runner, id) > 0; }, timeout);
  EXPECT_TRUE(closed) << id << " sent no closed event";
  return closed;
}

// The first number printed after `marker` (the echoed command line shows the
// marker followed by '$', so only the shell's answer matches).
long number_after(const std::string& output, const std::string& marker) {
  std::smatch m;
  std::regex pattern(marker + "([0-9]+)");
  return std::regex_search(output, m, pattern) ? std::stol(m[1]) : -1;
}

// Waits until the shell has printed a number after `marker`; -1 when it never does.
long wait_number(Invoker& runner, const std::string& id, const std::string& marker) {
  bool seen =
      runner.wait_until([&] { return number_after(output_of(runner, id), marker) > 0; }, 10s);
  EXPECT_TRUE(seen) << "no " << marker << " in:\n" << output_of(runner, id);
  return number_after(output_of(runner, id), marker);
}

std::string stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Running and not a zombie.
bool alive(pid_t pid) {
  std::string text = stat_of(pid);
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

size_t entries_in(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Children of `parent` that have ended but were never reaped.
size_t zombies_of(pid_t parent) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string text = stat_of(std::stoi(name));
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') ++n;
  }
  return n;
}

Json spawn_args(const std::string& id, const std::string& path) {
  return Json{{"sessionId", id}, {"initialPath", path}};
}

TEST(LocalTerminal, RunsCommandsResizesAndEndsWithExit) {
  TempDir dir("varnoke-term");
  Invoker runner(with_shell("/bin/sh"));
  const std::string id = "local_1700000000000_abc1234";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, dir.path().string())), kStarted);

  auto write = [&](const std::string& data) {
    EXPECT_EQ(runner.value("local_terminal_write", {{"sessionId", id}, {"data", data}}), nullptr);
  };
  write("echo hi-$((40+2)); pwd; echo \"$TERM $COLORTERM\"; stty size\n");
  wait_output(runner, id, "hi-42");
  wait_output(runner, id, fs::canonical(dir.path()).string());
  wait_output(runner, id, "xterm-256color truecolor");
  wait_output(runner, id, "24 80");

  EXPECT_EQ(runner.value("local_terminal_resize", {{"sessionId", id}, {"cols", 120}, {"rows", 30}}),
            nullptr);
  write("stty size\n");
  wait_output(runner, id, "30 120");

  write("exit\n");
  ASSERT_TRUE(wait_closed(runner, id));
  // The closed event is the session's last, and the id is gone with it.
  EXPECT_EQ(runner.events().back()["event"], "local_closed:" + id);
  EXPECT_EQ(runner.error("local_terminal_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
  EXPECT_EQ(runner.finish(), 0);
  EXPECT_EQ(closed_count(runner, id), 1u);
  EXPECT_EQ(output_of(runner, id).find(kReplacement), std::string::npos);
}

TEST(LocalTerminal, CharacterSplitBetweenReadsArrivesWhole) {
  Invoker runner(with_shell("/bin/sh"));
  const std::string id = "local_split";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  // The euro sign's three bytes leave the shell in two writes, 300 ms apart,
  // so the reader sees them in two reads; then a four-byte character split 1 + 3.
  runner.value("local_terminal_write",
               {{"sessionId", id},
                {"data",
                 "printf 'A\\342\\202'; sleep 0.3; printf '\\254B\\360'; sleep 0.3; "
                 "printf '\\237\\230\\200C\\n'\n"}});
  wait_output(runner, id,
              "A\xE2\x82\xAC"
              "B\xF0\x9F\x98\x80"
              "C");
  EXPECT_EQ(output_of(runner, id).find(kReplacement), std::string::npos) << output_of(runner, id);
}

TEST(LocalTerminal, StartFolderFallsBackToHome) {
  TempDir dir("varnoke-term");
  fs::path file = dir / "a-file";
  std::ofstream(file) << "x";
  Invoker runner(with_shell("/bin/sh"));
  const std::string home = fs::canonical(runner.home()).string();
  const std::string folder = fs::canonical(dir.path()).string();
  // The runner's current folder is ours.
  const fs::path relative = fs::relative(dir.path(), fs::current_path());
  struct Case {
    std::string path, expected;
  } cases[] = {
      {"", home},
      {(dir / "missing").string(), home},
      {file.string(), home},
      {"~", home},
      {"C:\\Users\\x", home},
      // A NUL inside the path is dropped and the rest used.
      {dir.path().string() + std::string(1, '\0'), folder},
      {std::string(1, '\0'), home},
      // A relative folder counts from the current folder.
      {relative.string(), folder},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "local_dir_" + std::to_string(n++);
    ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, c.path)), kStarted);
    runner.value("local_terminal_write", {{"sessionId", id}, {"data", "echo \"DIR=$(pwd)=\"\n"}});
    wait_output(runner, id, "DIR=" + c.expected + "=");
    EXPECT_EQ(runner.value("local_terminal_disconnect", {{"sessionId", id}}), nullptr);
  }
}

TEST(LocalTerminal, DisconnectEndsTheShellAndEverythingStartedInIt) {
  Invoker runner(with_shell("/bin/sh"));
  const std::string id = "local_disconnect";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  // A background job, one that ignores the hang-up, and a foreground one;
  // then more input than the terminal takes while nothing reads it.
  runner.value("local_terminal_write",
               {{"sessionId", id},
                {"data",
                 "echo SHELL=$$; sleep 1000 & echo SLEEP=$!; "
                 "(trap '' HUP; exec sleep 1001) & echo STUBBORN=$!; sleep 1002\n"}});
  pid_t stubborn = wait_number(runner, id, "STUBBORN=");
  std::string out = output_of(runner, id);
  pid_t shell = number_after(out, "SHELL="), sleeper = number_after(out, "SLEEP=");
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  ASSERT_GT(stubborn, 0);
  EXPECT_EQ(runner.value("local_terminal_write",
                         {{"sessionId", id}, {"data", std::string(256 * 1024, 'x')}}),
            nullptr);

  EXPECT_EQ(runner.value("local_terminal_disconnect", {{"sessionId", id}}), nullptr);
  EXPECT_EQ(runner.error("local_terminal_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
  EXPECT_EQ(runner.error("local_terminal_resize", {{"sessionId", id}, {"cols", 1}, {"rows", 1}}),
            kNoSession);
  EXPECT_TRUE(ends_within(shell, 5s));
  EXPECT_TRUE(ends_within(sleeper, 5s));
  EXPECT_TRUE(ends_within(stubborn, 5s));
  // The killed shell's output ends, and the session says so.
  EXPECT_TRUE(wait_closed(runner, id));
}

// What left the shell's session ends with it too: a program that made a
// session of its own while its parent waits, and a daemon whose parents
// have all ended.
TEST(LocalTerminal, DisconnectEndsWhatLeftTheSession) {
  Invoker runner(with_shell("/bin/sh"));
  const std::string id = "local_escapees";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  runner.value("local_terminal_write",
               {{"sessionId", id},
                {"data",
                 "sh -c 'setsid sleep 1003 & echo OWN=$!; wait' & "
                 "setsid sh -c 'trap \"\" HUP TERM; sleep 1004 & echo DAEMON=$!'\n"}});
  const pid_t own = wait_number(runner, id, "OWN=");
  const pid_t daemon = wait_number(runner, id, "DAEMON=");
  ASSERT_GT(own, 0);
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(alive(own));
  EXPECT_TRUE(alive(daemon));
  EXPECT_EQ(runner.value("local_terminal_disconnect", {{"sessionId", id}}), nullptr);
  EXPECT_TRUE(ends_within(own, 5s));
  EXPECT_TRUE(ends_within(daemon, 5s));
  if (alive(own)) ::kill(own, SIGKILL);
  if (alive(daemon)) ::kill(daemon, SIGKILL);
}

// Input the terminal has not taken is held up to 8 MiB, and a close goes
// ahead of it: a program that takes a paste slowly gets no more of it once
// the window has closed, and the shell ends at once.
TEST(LocalTerminal, HeldInputIsBoundedAndACloseGoesAheadOfIt) {
  Invoker runner(with_shell("/bin/sh"));
  const std::string id = "local_held";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  // Input is passed on as it comes, and taken slowly but without pause, a
  // byte at a time.
  runner.value("local_terminal_write",
               {{"sessionId", id},
                {"data", "stty -icanon -echo; echo SHELL=$$; dd bs=1 of=/dev/null 2>/dev/null\n"}});
  const pid_t shell = wait_number(runner, id, "SHELL=");
  ASSERT_GT(shell, 0);

  // Writes of 1 MiB are taken until the session holds 8 MiB.
  const std::string mebibyte(size_t{1} << 20, 'z');
  int refused_at = 0;
  for (int n = 1; n <= 40 && refused_at == 0; ++n) {
    const Json answer =
        runner.call("local_terminal_write", {{"sessionId", id}, {"data", mebibyte}});
    if (!answer.value("ok", false)) {
      EXPECT_EQ(answer["error"], kInputFull);
      refused_at = n;
    }
  }
  EXPECT_GT(refused_at, 8);
  EXPECT_EQ(runner.value("local_terminal_resize", {{"sessionId", id}, {"cols", 100}, {"rows", 30}}),
            nullptr);

  EXPECT_EQ(runner.value("local_terminal_disconnect", {{"sessionId", id}}), nullptr);
  EXPECT_TRUE(ends_within(shell, 5s));
  EXPECT_TRUE(wait_closed(runner, id));
  if (alive(shell)) ::kill(shell, SIGKILL);
}

// A shell that exits while a job it left in the background still holds the
// terminal ends its session then, and is not left a zombie.
TEST(LocalTerminal, TheSessionEndsWithItsShellThoughAJobHoldsTheTerminal) {
  Invoker runner(with_shell("/bin/bash"));
  const std::string id = "local_disowned";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  runner.value("local_terminal_write",
               {{"sessionId", id}, {"data", "sleep 400 & echo JOB=$!; disown; exit\n"}});
  const pid_t job = wait_number(runner, id, "JOB=");
  EXPECT_TRUE(wait_closed(runner, id));
  EXPECT_EQ(runner.error("local_terminal_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (zombies_of(runner.pid()) != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(zombies_of(runner.pid()), 0u);
  if (job > 0 && alive(job)) ::kill(job, SIGKILL);
}

TEST(LocalTerminal, UnknownSessionsAndBadShells) {
  Invoker runner(with_shell("/nonexistent/shell"));
  EXPECT_EQ(runner.error("local_terminal_spawn", spawn_args("local_bad", "")),
            "Lỗi khởi chạy shell: No such file or directory (os error 2)");
  EXPECT_EQ(runner.error("local_terminal_write", {{"sessionId", "local_bad"}, {"data", "x"}}),
            kNoSession);
  EXPECT_EQ(
      runner.error("local_terminal_resize", {{"sessionId", "nope"}, {"cols", 0}, {"rows", 0}}),
      kNoSession);
  EXPECT_EQ(runner.value("local_terminal_disconnect", {{"sessionId", "nope"}}), nullptr);
  // Sizes out of the 16-bit range are refused by the argument decoding.
  EXPECT_NE(
      runner.error("local_terminal_resize", {{"sessionId", "nope"}, {"cols", 65536}, {"rows", 1}})
          .find("invalid args `cols`"),
      std::string::npos);

  // A shell that ends at once ends its session with the closed event.
  Invoker quick(with_shell("/bin/false"));
  ASSERT_EQ(quick.value("local_terminal_spawn", spawn_args("local_quick", "")), kStarted);
  EXPECT_TRUE(wait_closed(quick, "local_quick"));
}

TEST(LocalTerminal, ShellFromTheEnvironmentOrTheAccountRunsAsALoginShell) {
  Invoker bash(with_shell("/bin/bash"));
  ASSERT_EQ(bash.value("local_terminal_spawn", spawn_args("local_bash", "")), kStarted);
  bash.value("local_terminal_write", {{"sessionId", "local_bash"}, {"data", "echo \"N=$0=\"\n"}});
  wait_output(bash, "local_bash", "N=-bash=");
  // Extreme sizes are handed on; the shell keeps running.
  bash.value("local_terminal_resize", {{"sessionId", "local_bash"}, {"cols", 0}, {"rows", 0}});
  bash.value("local_terminal_resize",
             {{"sessionId", "local_bash"}, {"cols", 65535}, {"rows", 65535}});
  bash.value("local_terminal_write", {{"sessionId", "local_bash"}, {"data", "stty size\n"}});
  wait_output(bash, "local_bash", "65535 65535");

  // Without SHELL: the account's shell.
  Invoker::Options options;
  options.env["SHELL"] = "";
  Invoker account(options);
  ASSERT_EQ(account.value("local_terminal_spawn", spawn_args("local_acct", "")), kStarted);
  account.value("local_terminal_write",
                {{"sessionId", "local_acct"}, {"data", "echo \"N=$0=\"\n"}});
  wait_output(account, "local_acct", "N=-");
}

TEST(LocalTerminal, ReusedIdEndsTheEarlierSessionQuietly) {
  Invoker runner(with_shell("/bin/sh"));
  const std::string id = "local_twice";
  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  runner.value("local_terminal_write", {{"sessionId", id}, {"data", "echo FIRST=$$\n"}});
  pid_t first = wait_number(runner, id, "FIRST=");
  ASSERT_GT(first, 0);

  ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
  EXPECT_TRUE(ends_within(first, 5s));
  runner.value("local_terminal_write", {{"sessionId", id}, {"data", "echo SECOND=$$\n"}});
  EXPECT_GT(wait_number(runner, id, "SECOND="), 0);
  // The earlier session's end neither closed nor removed the newer one.
  std::this_thread::sleep_for(200ms);
  while (runner.pump(50ms)) {
  }
  EXPECT_EQ(closed_count(runner, id), 0u);
  EXPECT_EQ(runner.value("local_terminal_write", {{"sessionId", id}, {"data", "exit\n"}}), nullptr);
  EXPECT_TRUE(wait_closed(runner, id));
}

TEST(LocalTerminal, ManySessionsLeaveNoZombieDescriptorOrThread) {
  Invoker runner(with_shell("/bin/sh"));
  const std::string proc = "/proc/" + std::to_string(runner.pid());
  auto cycle = [&](int n) {
    std::string id = "local_cycle_" + std::to_string(n);
    ASSERT_EQ(runner.value("local_terminal_spawn", spawn_args(id, "")), kStarted);
    ASSERT_EQ(runner.value("local_terminal_disconnect", {{"sessionId", id}}), nullptr);
    ASSERT_TRUE(wait_closed(runner, id));
  };
  cycle(0);
  auto settled = [&](size_t fds, size_t threads) {
    return runner.wait_until(
        [&] {
          return entries_in(proc + "/fd") <= fds && entries_in(proc + "/task") <= threads &&
                 zombies_of(runner.pid()) == 0;
        },
        10s);
  };
  ASSERT_TRUE(settled(~size_t{0}, ~size_t{0}));
  std::this_thread::sleep_for(100ms);
  size_t fds = entries_in(proc + "/fd");
  size_t threads = entries_in(proc + "/task");
  for (int n = 1; n <= 200; ++n) cycle(n);
  EXPECT_TRUE(settled(fds, threads)) << "fds " << entries_in(proc + "/fd") << " (were " << fds
                                     << "), threads " << entries_in(proc + "/task") << " (were "
                                     << threads << "), zombies " << zombies_of(runner.pid());
}

}  // namespace
}  // namespace varnoke::test
