// Start-up benchmark: time from process start to the page's first answered
// command, for the application and for a bare WebKitGTK view loading the
// same built UI from disk, alternated over several runs; prints the medians
// and their ratio, then the application's memory at idle (all its
// processes). Needs a display; starts its own Xvfb when DISPLAY is unset.
//   bench_startup [--runs N] [--app PATH] [--bare PATH] [--dist DIR]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A started process and the read end of the pipe on its stdout. Both stay -1 until a process runs,
// and the Xvfb entry in main fills in only the pid.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

// Both pipe ends are close-on-exec, but dup2 clears that flag on the copy, so the new program
// keeps the pipe only as its stdout. The home and XDG variables point into the given folder, which
// gives each run its own data, cache and settings.
Child spawn(const std::vector<std::string>& argv, const fs::path& home) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("VARNOKE_HOSTS_FILE", (home / "hosts").c_str(), 1);
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    // Reached only when execv fails. _exit skips the parent's exit handlers and stdio buffers
    // copied by fork, and the closed pipe then ends the wait in wait_first_answer.
    _exit(127);
  }
  // With the parent's copy open, the read would never see end of file after the child exits.
  close(fds[1]);
  return Child{pid, fds[0]};
}

// Milliseconds until the child prints the first-answer line; nothing on
// failure or after 60 s.
std::optional<double> wait_first_answer(const Child& c, Clock::time_point start) {
  // Output is gathered across reads because the awaited text may arrive split between two chunks.
  std::string buffer;
  char chunk[4096];
  while (Clock::now() - start < std::chrono::seconds(60)) {
    pollfd p{c.out, POLLIN, 0};
    // The 200 ms limit lets the loop check its deadline while the child prints nothing.
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(c.out, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<size_t>(n));
    if (buffer.find("first command answered") != std::string::npos)
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  return std::nullopt;
}

// The root process followed by its descendants, found by grouping the numeric entries of /proc by
// parent pid.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold spaces or parentheses, so fields are counted from
    // the last one: "42 (a) b) S 7" leaves "S 7", state S and parent 7.
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  std::vector<pid_t> out{root};
  // The list grows while it is walked, so grandchildren are reached too; an index stays valid when
  // push_back reallocates.
  for (size_t i = 0; i < out.size(); ++i)
    for (pid_t c : children[out[i]]) out.push_back(c);
  return out;
}

// Proportional set size and resident size, KiB, of one process.
std::pair<long, long> memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0, pss = 0, rss = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Pss:" && in >> value >> unit)
      pss = value;
    else if (key == "Rss:" && in >> value >> unit)
      rss = value;
    else
      in.ignore(1 << 16, '\n');
  }
  return {pss, rss};
}

// The tree is collected before the first signal, because children of an ended process get another
// parent and could no longer be found from the root.
void stop(const Child& c) {
  auto tree = process_tree(c.pid);
  for (pid_t p : tree) kill(p, SIGTERM);
  waitpid(c.pid, nullptr, 0);
  close(c.out);
}

// Works on its own sorted copy. An even count gives the upper middle value: of 4 times, the third.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::canonical("/proc/self/exe").parent_path();
  fs::path app = self.parent_path() / "varnoke";
  fs::path bare = self / "bare_view";
  fs::path dist = VARNOKE_BENCH_UI_DIST;
  int runs = 5;
  // Options are read in pairs, so a last option without a value is ignored, as are unknown pairs.
  // A run count of 0 becomes 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--app")
      app = argv[i + 1];
    else if (opt == "--bare")
      bare = argv[i + 1];
    else if (opt == "--dist")
      dist = argv[i + 1];
  }
  signal(SIGPIPE, SIG_IGN);

  Child xvfb;
  if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0') {
    int fds[2];
    // Not close-on-exec, unlike the pipe in spawn: Xvfb must inherit the write end to report its
    // display number there.
    if (pipe(fds) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    // If Xvfb cannot be executed, the last write end closes with the child and the read returns 0
    // instead of blocking.
    close(fds[1]);
    char number[16] = {};
    // The read end stays open while the server runs.
    ssize_t n = read(fds[0], number, sizeof number - 1);
    if (n <= 0) {
      std::fprintf(stderr, "bench_startup: could not start Xvfb\n");
      return 1;
    }
    // Xvfb ends the number with a newline: "99\n" becomes display ":99".
    number[strcspn(number, "\n")] = '\0';
    char display[20];
    std::snprintf(display, sizeof display, ":%s", number);
    setenv("DISPLAY", display, 1);
    xvfb.pid = pid;
  }

  char templ[] = "/tmp/varnoke-bench.XXXXXX";
  fs::path work = mkdtemp(templ);
  std::vector<double> app_ms, bare_ms;
  long pss = 0, rss = 0;
  size_t processes = 0;
  for (int run = 0; run < runs; ++run) {
    for (bool is_app : {true, false}) {
      fs::path home = work / ((is_app ? "app-" : "bare-") + std::to_string(run));
      fs::create_directories(home);
      std::ofstream(home / "hosts") << "127.0.0.1 localhost\n";
      std::vector<std::string> cmd = is_app
                                         ? std::vector<std::string>{app.string()}
                                         : std::vector<std::string>{bare.string(), dist.string()};
      // The clock starts before the fork, so process creation and exec count in the result.
      auto start = Clock::now();
      Child c = spawn(cmd, home);
      auto ms = wait_first_answer(c, start);
      if (!ms) {
        std::fprintf(stderr, "bench_startup: %s gave no first answer\n", cmd[0].c_str());
        stop(c);
        fs::remove_all(work);
        if (xvfb.pid > 0) kill(xvfb.pid, SIGTERM);
        return 1;
      }
      (is_app ? app_ms : bare_ms).push_back(*ms);
      // Memory is taken once, in the last application run and after its time is recorded, so the
      // pause does not affect the timing.
      if (is_app && run == runs - 1) {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // settle to idle
        auto tree = process_tree(c.pid);
        processes = tree.size();
        for (pid_t p : tree) {
          auto [p_pss, p_rss] = memory_of(p);
          // PSS splits shared pages among their users, so the sum counts them once; RSS counts
          // them in every process. 30 MiB shared by just two of them adds 30 to PSS and 60 to RSS.
          pss += p_pss;
          rss += p_rss;
        }
      }
      // Stopped before the next start, so the two programs never run side by side.
      stop(c);
    }
  }
  fs::remove_all(work);
  // The pid is still -1 when a display already existed, and kill with -1 would signal every
  // process the user may signal.
  if (xvfb.pid > 0) {
    kill(xvfb.pid, SIGTERM);
    waitpid(xvfb.pid, nullptr, 0);
  }

  double a = median(app_ms), b = median(bare_ms);
  std::printf("start-up to the first answered command, median of %d runs:\n", runs);
  std::printf("  varnoke            %8.1f ms\n", a);
  std::printf("  bare WebKitGTK view %7.1f ms (same UI from disk)\n", b);
  // Above 1 means the application is slower: 1200 ms against 1000 ms prints 1.20x.
  std::printf("  ratio              %8.2fx (goal: at most 1.2x)\n", b > 0 ? a / b : 0.0);
  std::printf("memory at idle, all %zu processes of the application: %.1f MiB PSS, %.1f MiB RSS\n",
              processes, pss / 1024.0, rss / 1024.0);
  return 0;
}
