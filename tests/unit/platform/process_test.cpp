// The process layer against real programs: spawning, capture, pipes, handles,
// and look-up / kill by image name with programs placed in temporary folders.
#include "platform/process.h"
#include "base/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace varnoke::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

Completed run_ok(Command c, const RunOptions& o = {}) {
  auto r = run(std::move(c), o);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : Completed{};
}

Command sh(const std::string& script) {
  return Command{"/bin/sh", {"-c", script}};
}

bool exists(pid_t pid) {
  return fs::exists("/proc/" + std::to_string(pid));
}

char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Waits (bounded) for a condition that another process brings about.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(OsErrorText, MessageThenNumber) {
  EXPECT_EQ(base::os_error_message(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(base::os_error_message(EACCES), "Permission denied (os error 13)");
}

TEST(Spawn, FailuresAreReportedSynchronouslyWithTheSystemText) {
  TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  struct Case {
    Command command;
    std::string error;
  } cases[] = {
      {Command{(dir / "missing").string()}, "No such file or directory (os error 2)"},
      {Command{"varnoke-no-such-program-anywhere"}, "No such file or directory (os error 2)"},
      {Command{(dir / "not-executable").string()}, "Permission denied (os error 13)"},
      {Command{dir.path().string()}, "Permission denied (os error 13)"},
      {Command{"/bin/true", {}, {}, dir / "no-such-folder"},
       "No such file or directory (os error 2)"},
      {Command{""}, "No such file or directory (os error 2)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.command.program);
    auto ran = run(c.command);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), c.error);
    auto detached = spawn_detached(c.command);
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error(), c.error);
    auto child = spawn(c.command);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), c.error);
  }
}

TEST(Run, CapturesBothStreamsExitCodeAndInput) {
  auto done = run_ok(sh("cat; echo oops >&2; exit 3"), {.input = "hello\nworld"});
  EXPECT_EQ(done.out, "hello\nworld");
  EXPECT_EQ(done.err, "oops\n");
  EXPECT_EQ(done.status.code, 3);
  EXPECT_EQ(done.status.signal, 0);
  EXPECT_FALSE(done.success());

  // Far more than a pipe holds, both ways at once: no deadlock, nothing lost.
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  auto echoed = run_ok(sh("tee /dev/stderr"), {.input = big});
  EXPECT_TRUE(echoed.success());
  EXPECT_EQ(echoed.out, big);
  EXPECT_EQ(echoed.err, big);

  // A tool that ignores its input does not make us fail (no SIGPIPE).
  auto ignored = run_ok(Command{"/bin/true"}, {.input = big});
  EXPECT_TRUE(ignored.success());
}

TEST(Run, EnvironmentAndWorkingFolder) {
  TempDir dir;
  ::setenv("VARNOKE_TEST_OURS", "inherited", 1);
  Command c =
      sh("printf '%s|%s|%s|%s' \"$VARNOKE_TEST_OURS\" \"${HOME-unset}\" \"$EXTRA\" \"$PWD\"");
  c.env.set("EXTRA", "a b;$(id)").unset("HOME");
  c.cwd = dir.path();
  EXPECT_EQ(run_ok(c).out, "inherited|unset|a b;$(id)|" + fs::canonical(dir.path()).string());

  Command exact = sh("env");
  exact.env = Environment::exactly({{"ONLY", "this"}});
  auto out = run_ok(exact).out;
  EXPECT_NE(out.find("ONLY=this\n"), std::string::npos);
  EXPECT_EQ(out.find("VARNOKE_TEST_OURS"), std::string::npos);
}

TEST(Run, ChildStartsClean) {
  // A descriptor of ours without close-on-exec, an ignored and a blocked signal.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  ignore_sigpipe();
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);

  // The masks are read by the shell's own process once it becomes grep: read
  // from outside, they could catch the shell blocking signals around a fork.
  auto done =
      run_ok(sh("ls /proc/$$/fd | tr '\\n' ' '; readlink /proc/$$/fd/0; "
                "exec grep -E '^(SigIgn|SigBlk)' /proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);
  // Signals 32 and 33 belong to the C library and are left as it leaves them.
  auto ignored = done.out.substr(done.out.rfind('\t') + 1);
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffull, 0u) << done.out;
  EXPECT_EQ(done.out.substr(0, done.out.rfind("SigIgn")),
            "0 1 2 /dev/null\nSigBlk:\t0000000000000000\n");
}

TEST(Run, TimeOutKillsTheTool) {
  auto done = run_ok(Command{"/bin/sleep", {"60"}}, {.timeout = 200ms});
  EXPECT_TRUE(done.timed_out);
  EXPECT_EQ(done.status.signal, SIGKILL);
  EXPECT_FALSE(done.success());
}

TEST(Run, DescendantHoldingThePipesDoesNotHoldUsUp) {
  // The tool ends at once, its background child keeps stdout open for a minute.
  TempDir dir;
  Command c = sh("echo started; sleep 60 & exit 0");
  c.cwd = dir.path();
  auto done = run_ok(c);
  EXPECT_EQ(done.out, "started\n");
  EXPECT_TRUE(done.success());
  // The leftover sleep was started by a bare name in that folder.
  ASSERT_TRUE(eventually([&] { return find_by_image("sleep", {dir.path()})->size() == 1; }));
  auto killed = kill_by_image("sleep", {dir.path()});
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(*killed, 1u);
}

TEST(SpawnDetached, OwnSessionOutputAppendedAndReaped) {
  TempDir dir;
  fs::path log = dir / "server.log";
  test::write_file(log, "earlier\n");
  Command c = sh("echo out; echo err >&2; cat; exit 0");
  c.out = Output::append_to(log);
  c.err = Output::append_to(log);
  auto pid = spawn_detached(c);
  ASSERT_TRUE(pid.ok()) << pid.error();
  // Gone from the process table once it ended: reaped, never a zombie.
  ASSERT_TRUE(eventually([&] { return !exists(*pid); })) << "state " << state_of(*pid);
  std::string text = read_file(log);
  EXPECT_EQ(text.rfind("earlier\n", 0), 0u);
  EXPECT_NE(text.find("out\n"), std::string::npos);
  EXPECT_NE(text.find("err\n"), std::string::npos);

  // Its own session: the session id is its PID.
  Command s = sh("cut -d' ' -f6 /proc/$$/stat > \"$0\"; echo $$ >> \"$0\"");
  s.args.push_back((dir / "ids").string());
  auto spid = spawn_detached(s);
  ASSERT_TRUE(spid.ok());
  ASSERT_TRUE(eventually([&] { return !exists(*spid); }));
  EXPECT_EQ(read_file(dir / "ids"), std::to_string(*spid) + "\n" + std::to_string(*spid) + "\n");
}

TEST(Child, PipesAliveWaitAndKill) {
  Command c = sh("read line; echo \"got $line\"; echo ready >&2; exec sleep 60");
  c.pipe_stdin = true;
  c.out = Output::pipe();
  c.err = Output::pipe();
  auto spawned = spawn(c);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  Child child = std::move(spawned).value();
  ASSERT_EQ(::write(child.stdin_pipe().get(), "ping\n", 5), 5);
  child.stdin_pipe().reset();

  auto read_line = [](int fd) {
    std::string line;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  };
  EXPECT_EQ(read_line(child.stdout_pipe().get()), "got ping");
  EXPECT_EQ(read_line(child.stderr_pipe().get()), "ready");
  EXPECT_TRUE(child.running());
  EXPECT_FALSE(child.wait(50ms).has_value());

  ASSERT_TRUE(child.kill(SIGTERM).ok());
  auto status = child.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_FALSE(child.running());
  EXPECT_TRUE(child.kill().ok());  // after the end: harmless, hits nothing
}

TEST(Child, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto spawned = spawn(Command{"/bin/sleep", {"60"}});
    ASSERT_TRUE(spawned.ok());
    pid = spawned->pid();
    EXPECT_TRUE(exists(pid));
    Child moved = std::move(spawned).value();  // the handle moves, the child stays
    EXPECT_TRUE(moved.running());
  }
  EXPECT_FALSE(exists(pid));

  auto detached = spawn(sh("exit 0"));
  ASSERT_TRUE(detached.ok());
  pid_t dpid = detached->pid();
  detached->detach();
  EXPECT_TRUE(eventually([&] { return !exists(dpid); }));
}

TEST(PathIsUnder, ComponentWise) {
  struct Case {
    const char* path;
    const char* root;
    bool under;
  } cases[] = {
      {"/a/b/c", "/a/b", true},   {"/a/b", "/a/b", true},       {"/a/b/c", "/a/b/", true},
      {"/a/bc", "/a/b", false},   {"/a/b/../c", "/a/b", false}, {"/a", "/a/b", false},
      {"/a/./b/x", "/a/b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_is_under(c.path, c.root), c.under) << c.path << " under " << c.root;
  }
}

// A fake install: <root>/bin/postgres is a symbolic link to the system's shell
// (the way provisioned programs link into /usr), and a copy of the shell named
// postgres lies outside the root.
class ImageLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_symlink("/bin/dash", root_ / "bin" / "postgres");
    fs::create_directories(outside_.path() / "bin");
    fs::copy_file("/bin/dash", outside_ / "bin/postgres");
    fs::permissions(outside_ / "bin/postgres", fs::perms::owner_all);
  }
  void TearDown() override {
    (void)kill_by_image("postgres", {root_.path(), outside_.path()});
    (void)kill_by_image("sleep", {root_.path(), outside_.path()});
  }

  // A server named postgres that stays up until killed.
  pid_t start(const fs::path& program, std::optional<std::string> argv0 = std::nullopt,
              std::optional<fs::path> cwd = std::nullopt) {
    Command c{program.string(), {"-c", "sleep 600; :"}, argv0, cwd};
    auto pid = spawn_detached(c);
    EXPECT_TRUE(pid.ok()) << pid.error();
    return pid.ok() ? *pid : -1;
  }

  std::vector<pid_t> found(const std::string& image = "postgres") {
    auto r = find_by_image(image, {root_.path()});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<pid_t>{};
  }

  TempDir root_{"varnoke-root"};
  TempDir outside_{"varnoke-outside"};
};

TEST_F(ImageLookup, OnlyProgramsStartedFromUnderTheRootsCount) {
  pid_t inside = start(root_ / "bin/postgres");
  // Relative argv[0], resolved against the process's own working folder.
  pid_t relative = start(root_ / "bin/postgres", "./postgres", root_ / "bin");
  // Same name, started from elsewhere, even with its working folder inside.
  pid_t foreign = start(outside_ / "bin/postgres", std::nullopt, root_.path());
  // argv[0] that only pretends to be under the root by climbing out again.
  pid_t climbing = start(outside_ / "bin/postgres",
                         (root_ / ".." / outside_.path().filename() / "bin/postgres").string());
  ASSERT_TRUE(eventually([&] { return found().size() == 2; }));
  auto pids = found();
  std::sort(pids.begin(), pids.end());
  std::vector<pid_t> expected{inside, relative};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pids, expected);
  EXPECT_TRUE(found("postgre").empty());  // the whole name, not a prefix
  EXPECT_TRUE(exists(foreign));
  EXPECT_TRUE(exists(climbing));
}

TEST_F(ImageLookup, KillByImageTakesTheTreeAndSparesOthers) {
  // parent postgres -> child postgres -> sleep; parent -> sleep; all in the root.
  Command tree{(root_ / "bin/postgres").string(),
               {"-c", "\"$0\" -c 'sleep 600; :' & sleep 600; :"}};
  tree.cwd = root_.path();
  auto parent = spawn_detached(tree);
  ASSERT_TRUE(parent.ok());
  pid_t foreign = start(outside_ / "bin/postgres");

  ASSERT_TRUE(eventually([&] { return found().size() == 2 && found("sleep").size() == 2; }));
  auto pids = found();
  EXPECT_EQ(pids.front(), *parent) << "the tree root comes first";

  auto killed = kill_by_image("postgres", {root_.path()});
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_EQ(*killed, 4u);
  EXPECT_TRUE(found().empty());
  EXPECT_TRUE(found("sleep").empty()) << "the descendants go too";
  EXPECT_TRUE(eventually([&] { return !exists(*parent); }));
  EXPECT_TRUE(exists(foreign));
  EXPECT_NE(state_of(foreign), 'Z');

  // Nothing left: a second stop is harmless.
  auto again = kill_by_image("postgres", {root_.path()});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
  ASSERT_TRUE(kill_process(foreign).ok());
}

TEST_F(ImageLookup, KillByImageAsksTheRootToStopFirstAndKillsWhatRemains) {
  // A server that shuts down cleanly on SIGTERM, leaving its worker behind,
  // and one that ignores SIGTERM.
  struct Case {
    const char* script;
    bool clean;
  } cases[] = {
      {"trap 'echo stopped > \"$0.term\"; exit 0' TERM; sleep 600 & wait", true},
      {"trap '' TERM; sleep 600 & wait", false},
  };
  for (const auto& c : cases) {
    const fs::path marker = root_ / "bin/postgres.term";
    fs::remove(marker);
    Command server{(root_ / "bin/postgres").string(), {"-c", c.script}};
    server.cwd = root_.path();  // the worker's bare name resolves under the root
    auto spawned = spawn(server);
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    ASSERT_TRUE(eventually([&] { return found("sleep").size() == 1; }));
    const pid_t worker = found("sleep").front();

    auto killed = kill_by_image("postgres", {root_.path()});
    ASSERT_TRUE(killed.ok()) << killed.error();
    EXPECT_EQ(*killed, 2u) << c.script;
    auto status = spawned->wait(1s);
    ASSERT_TRUE(status.has_value()) << c.script << ": the stop waits for the root";
    if (c.clean) {
      EXPECT_TRUE(status->success()) << "ended by its own handler";
      EXPECT_EQ(read_file(marker), "stopped\n");
    } else {
      EXPECT_EQ(status->signal, SIGKILL);
    }
    EXPECT_TRUE(eventually([&] { return !exists(worker) || state_of(worker) == 'Z'; }))
        << "the worker left behind is killed";
  }
}

TEST_F(ImageLookup, ZombieNeverCounts) {
  // A child we hold without reaping becomes a zombie when it ends.
  auto spawned = spawn(Command{(root_ / "bin/postgres").string(), {"-c", "exit 0"}});
  ASSERT_TRUE(spawned.ok());
  pollfd p{spawned->pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  EXPECT_EQ(state_of(spawned->pid()), 'Z');
  EXPECT_TRUE(found().empty());
}

TEST(KillProcess, ByPid) {
  auto spawned = spawn(Command{"/bin/sleep", {"60"}});
  ASSERT_TRUE(spawned.ok());
  ASSERT_TRUE(kill_process(spawned->pid()).ok());
  auto status = spawned->wait(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(kill_process(0).error(), "No such process (os error 3)");
}

TEST(TerminateProcess, TermFirstKillAfterTheGraceAndArgumentsAsStarted) {
  struct Case {
    const char* script;
    int ending_signal;
  };
  // A process that ends on SIGTERM, and one that ignores it.
  const Case cases[] = {{"exec sleep 30", SIGTERM},
                        {"trap '' TERM; while :; do sleep 0.05; done", SIGKILL}};
  for (const auto& c : cases) {
    Command command;
    command.program = "/bin/sh";
    command.args = {"-c", c.script, "name with space"};
    auto child = spawn(command);
    ASSERT_TRUE(child.ok()) << child.error();
    std::this_thread::sleep_for(100ms);  // the trap is set
    auto args = process_arguments(child->pid());
    ASSERT_TRUE(args.ok()) << args.error();
    if (c.ending_signal == SIGKILL) {
      EXPECT_EQ(*args, (std::vector<std::string>{"/bin/sh", "-c", c.script, "name with space"}));
    }
    EXPECT_TRUE(terminate_process(child->pid(), 300ms).ok());
    auto status = child->wait(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, c.ending_signal) << c.script;
  }
  EXPECT_TRUE(terminate_process(0, 10ms).error().find("os error 3") != std::string::npos);
  EXPECT_FALSE(process_arguments(0).ok());
}

}  // namespace
}  // namespace varnoke::platform
