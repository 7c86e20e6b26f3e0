// Local terminal throughput: `cat` of a 50 MB text file through a local
// session (spawn, the typed command, every output event, until the closed
// event), beside the same `cat` read from a bare forkpty with the same
// 4096-byte reads, alternating in one run. Prints both and their ratio.
//
//   bench_terminal [rounds] [megabytes]      (defaults 5 and 50)
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_util.h"
#include "support/temp_dir.h"
#include "terminals/local_terminal.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::bench::median;
using varnoke::bench::ms_since;

namespace {

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_terminal", why);
}

// Lines of mixed ASCII and Vietnamese and Japanese text, `megabytes` long.
void write_text_file(const fs::path& path, size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string line =
      "Varnoke terminal benchmark: Tiếng Việt có dấu, 日本語のテキスト, 0123456789 abcdefghij\n";
  size_t size = 0;
  while (size < megabytes * 1024 * 1024) {
    out << line;
    size += line.size();
  }
  if (!out) fail("cannot write " + path.string());
}

// The output bytes of `cat file` read from a bare forkpty.
size_t bare_forkpty(const fs::path& file) {
  int master = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) fail("forkpty failed");
  if (pid == 0) {
    ::execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  size_t total = 0;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      total += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once cat has ended
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return total;
}

// The output bytes of a local session running `exec cat file`, counted from
// its events until its closed event.
size_t local_session(varnoke::app::App& app, const fs::path& dir, const fs::path& file, int round) {
  std::mutex mutex;
  std::condition_variable done;
  bool closed = false;
  size_t total = 0;
  std::string id = "local_bench_" + std::to_string(round);
  app.set_event_sink([&](const std::string& event, const varnoke::Json& payload) {
    std::lock_guard lock(mutex);
    if (event == "local_output:" + id) {
      total += payload.get_ref<const std::string&>().size();
    } else if (event == "local_closed:" + id) {
      closed = true;
      done.notify_all();
    }
  });
  auto& store = app.state<varnoke::terminals::LocalSessionStore>();
  const varnoke::base::Caller runner;  // no window, as in the headless runner
  auto started = varnoke::terminals::local_terminal_spawn(app, runner, store, id, dir.string());
  if (!started) fail(started.error());
  auto written =
      varnoke::terminals::local_terminal_write(store, id, "exec cat " + file.string() + "\n");
  if (!written) fail(written.error());
  {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::minutes(5), [&] { return closed; })) {
      fail("no closed event");
    }
  }
  app.set_event_sink(nullptr);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  size_t megabytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 50;
  if (rounds < 1 || megabytes < 1) fail("usage: bench_terminal [rounds] [megabytes]");

  varnoke::test::TempDir dir("varnoke-bench-terminal");
  fs::path file = dir / "big.txt";
  write_text_file(file, megabytes);
  ::setenv("SHELL", "/bin/sh", 1);
  ::setenv("HOME", dir.path().c_str(), 1);

  varnoke::app::App app(std::nullopt);
  std::vector<double> bare, session;
  size_t bare_bytes = 0, session_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    bare_bytes = bare_forkpty(file);
    bare.push_back(ms_since(start));
    start = Clock::now();
    session_bytes = local_session(app, dir.path(), file, round);
    session.push_back(ms_since(start));
  }
  // The session's output is the same bytes, apart from the shell's prompt and
  // the echoed command line.
  if (session_bytes < bare_bytes) fail("the session lost output");
  double b = median(bare), s = median(session);
  std::printf("local terminal, cat of %zu MB (%d rounds, medians):\n", megabytes, rounds);
  std::printf("  bare forkpty   %8.1f ms  (%zu bytes)\n", b, bare_bytes);
  std::printf("  local session  %8.1f ms  (%zu bytes)\n", s, session_bytes);
  std::printf("  ratio          %8.2fx  (aim <= 1.30x)\n", s / b);
  return 0;
}
