// Finding and stopping processes by image name through /proc, and whether a
// PID runs.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "base/fd_io.h"
#include "platform/pidfd.h"
#include "platform/process.h"

namespace varnoke::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel keeps at most this many characters of a program's name.
constexpr size_t kCommLength = 15;

// Stopping by image: how long the tree roots get to end after SIGTERM, how
// long killed processes get to be gone, and the bound of the whole stop.
constexpr auto kTermGrace = std::chrono::seconds(8);
constexpr auto kKillGrace = std::chrono::seconds(3);
constexpr auto kStopLimit = std::chrono::seconds(15);

struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t session = 0;
  uid_t uid = 0;
  char state = '?';
  unsigned long long start_time = 0;  // clock ticks after boot
  std::string comm;
};

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Parses /proc/PID/stat; the name sits between the first '(' and the last ')'.
// Plain system calls: a scan reads this file of every process on the machine.
std::optional<ProcessEntry> read_entry(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;  // owned by the process's user
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<size_t>(n));
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessEntry e;
  e.pid = pid;
  e.uid = st.st_uid;
  e.comm = std::string(text.substr(open + 1, close - open - 1));
  // After the name: state ppid pgrp session tty_nr tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime priority nice num_threads
  // itrealvalue starttime (counted from 0).
  auto number = [](std::string_view f, auto& into) {
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), into);
    return ec == std::errc() && ptr == f.data() + f.size();
  };
  bool ppid = false, session = false, start = false;
  size_t index = 0;
  for (size_t pos = close + 1; pos < text.size() && index <= 19;) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    size_t end = text.find_first_of(" \n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end == pos) break;
    std::string_view field = text.substr(pos, end - pos);
    switch (index++) {
      case 0:
        e.state = field[0];
        break;
      case 1:
        ppid = number(field, e.ppid);
        break;
      case 3:
        session = number(field, e.session);
        break;
      case 19:
        start = number(field, e.start_time);
        break;
      default:
        break;
    }
    pos = end;
  }
  if (!ppid || !session || !start) return std::nullopt;
  return e;
}

Result<std::vector<ProcessEntry>> read_table() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return make_error(base::os_error_message(errno));
  std::vector<ProcessEntry> out;
  while (dirent* d = ::readdir(dir.get())) {
    const char* name = d->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    if (*end != '\0') continue;
    if (auto e = read_entry(static_cast<pid_t>(pid))) out.push_back(std::move(*e));
  }
  return out;
}

// Whether the environment process `pid` started with holds `entry`
// ("NAME=value") exactly.
bool environment_holds(pid_t pid, std::string_view entry) {
  auto text = read_small_file("/proc/" + std::to_string(pid) + "/environ");
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    if (rest.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool is_dead(char state) {
  return state == 'Z' || state == 'X' || state == 'x';
}

// The program path a process was started with, resolved against its working
// folder when relative. Nothing when it cannot be read (another user's
// process, a kernel thread).
std::optional<std::filesystem::path> started_program(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid);
  auto cmdline = read_small_file(dir + "/cmdline");
  if (!cmdline || cmdline->empty()) return std::nullopt;
  std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
  if (argv0.empty()) return std::nullopt;
  std::filesystem::path program(argv0);
  if (program.is_relative()) {
    std::error_code ec;
    auto cwd = std::filesystem::read_symlink(dir + "/cwd", ec);
    if (ec) return std::nullopt;
    program = cwd / program;
  }
  return program.lexically_normal();
}

// A root in its lexical and its resolved spelling (a folder reached through a
// symbolic link is still the same folder).
std::vector<std::filesystem::path> spellings(const std::vector<std::filesystem::path>& roots) {
  std::vector<std::filesystem::path> out;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    auto lexical = std::filesystem::absolute(root).lexically_normal();
    out.push_back(lexical);
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(lexical, ec);
    if (!ec && resolved != lexical) out.push_back(resolved);
  }
  return out;
}

bool program_under_roots(const std::filesystem::path& program,
                         const std::vector<std::filesystem::path>& roots) {
  // The program itself is often a symbolic link into /usr: resolve only its folder.
  std::vector<std::filesystem::path> candidates{program};
  std::error_code ec;
  auto folder = std::filesystem::canonical(program.parent_path(), ec);
  if (!ec) candidates.push_back(folder / program.filename());
  for (const auto& candidate : candidates) {
    for (const auto& root : roots) {
      if (path_is_under(candidate, root)) return true;
    }
  }
  return false;
}

bool matches(const ProcessEntry& e, std::string_view image,
             const std::vector<std::filesystem::path>& roots) {
  if (e.uid != ::geteuid() || is_dead(e.state)) return false;
  if (e.comm != image.substr(0, kCommLength)) return false;
  auto program = started_program(e.pid);
  return program && program_under_roots(*program, roots);
}

// The matches ordered: tree roots first, then the rest; each group oldest first.
std::vector<ProcessEntry> find_matches(const std::vector<ProcessEntry>& table,
                                       std::string_view image,
                                       const std::vector<std::filesystem::path>& roots) {
  std::vector<ProcessEntry> found;
  for (const auto& e : table) {
    if (matches(e, image, roots)) found.push_back(e);
  }
  std::set<pid_t> pids;
  for (const auto& e : found) pids.insert(e.pid);
  std::stable_sort(found.begin(), found.end(), [&](const ProcessEntry& a, const ProcessEntry& b) {
    bool a_root = !pids.count(a.ppid);
    bool b_root = !pids.count(b.ppid);
    if (a_root != b_root) return a_root;
    if (a.start_time != b.start_time) return a.start_time < b.start_time;
    return a.pid < b.pid;
  });
  return found;
}

// Opens a pidfd for `e` and checks that the PID still names the same process.
base::UniqueFd open_same_process(const ProcessEntry& e) {
  base::UniqueFd fd(sys::pidfd_open(e.pid));
  if (!fd) return fd;
  auto now = read_entry(e.pid);
  if (!now || now->start_time != e.start_time) fd.reset();
  return fd;
}

// Whether the process behind `pidfd` has ended (its pidfd reads ready).
bool has_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Waits until every process behind `fds` has ended, or the deadline passes.
void wait_all_ended(std::vector<base::UniqueFd>& fds, Clock::time_point deadline) {
  std::vector<pollfd> pending;
  for (auto& fd : fds) pending.push_back(pollfd{fd.get(), POLLIN, 0});
  while (!pending.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    int rc =
        ::poll(pending.data(), static_cast<nfds_t>(pending.size()), static_cast<int>(left.count()));
    if (rc < 0 && errno != EINTR) return;
    std::erase_if(pending, [](const pollfd& p) { return p.revents != 0; });
    for (auto& p : pending) p.revents = 0;
  }
}

}  // namespace

bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.lexically_normal();
  auto r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // trailing slash of the root
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

Result<std::vector<pid_t>> find_by_image(std::string_view image,
                                         const std::vector<std::filesystem::path>& roots) {
  auto table = read_table();
  if (!table) return table.take_error();
  std::vector<pid_t> out;
  for (const auto& e : find_matches(*table, image, spellings(roots))) out.push_back(e.pid);
  return out;
}

bool runs_image(pid_t pid, std::string_view image,
                const std::vector<std::filesystem::path>& roots) {
  auto entry = read_entry(pid);
  return entry && matches(*entry, image, spellings(roots));
}

Result<size_t> kill_by_image(std::string_view image,
                             const std::vector<std::filesystem::path>& roots) {
  ignore_sigpipe();
  auto root_spellings = spellings(roots);
  const auto start = Clock::now();
  size_t signalled = 0;
  // A parent may start a child between the scan and the stop: scan again
  // until nothing is left.
  for (int round = 0; round < 5 && Clock::now() < start + kStopLimit; ++round) {
    auto table = read_table();
    if (!table) return table.take_error();
    auto found = find_matches(*table, image, root_spellings);
    if (found.empty()) break;

    std::unordered_map<pid_t, std::vector<const ProcessEntry*>> children;
    for (const auto& e : *table) children[e.ppid].push_back(&e);
    std::set<pid_t> matched;
    for (const auto& e : found) matched.insert(e.pid);
    // Every process of the trees, held by a pidfd taken before any signal, so
    // that an orphaned descendant is still reached once its parent has gone.
    std::vector<base::UniqueFd> heads, others;
    std::set<pid_t> seen;
    for (const auto& match : found) {
      // Breadth first, so a parent comes before the children it could replace.
      std::vector<ProcessEntry> queue{match};
      for (size_t i = 0; i < queue.size(); ++i) {
        const ProcessEntry cur = queue[i];
        if (!seen.insert(cur.pid).second) continue;
        // Descendants count whatever their user: a server started as root
        // hands its workers to another user (Apache's www-data children).
        if (!is_dead(cur.state)) {
          base::UniqueFd fd = open_same_process(cur);
          if (fd) {
            const bool head = i == 0 && !matched.count(cur.ppid);
            (head ? heads : others).push_back(std::move(fd));
          }
        }
        for (const ProcessEntry* c : children[cur.pid]) queue.push_back(*c);
      }
    }

    // The tree roots are asked to stop and get the time a clean shutdown
    // takes: Apache ends its workers, PostgreSQL its backends, and the
    // databases close their files, so the next start needs no recovery.
    std::vector<base::UniqueFd> asked;
    for (auto& fd : heads) {
      if (sys::pidfd_send_signal(fd.get(), SIGTERM) == 0) {
        ++signalled;
        asked.push_back(std::move(fd));
      }
    }
    wait_all_ended(asked, Clock::now() + kTermGrace);
    // Whatever still runs is killed: a root that did not stop in time, and
    // descendants that a root left behind.
    std::vector<base::UniqueFd> killed;
    auto kill_rest = [&](std::vector<base::UniqueFd>& fds, bool counted) {
      for (auto& fd : fds) {
        if (!fd) continue;
        if (has_ended(fd.get())) continue;
        if (sys::pidfd_send_signal(fd.get(), SIGKILL) == 0) {
          if (!counted) ++signalled;
          killed.push_back(std::move(fd));
        }
      }
    };
    kill_rest(asked, true);
    kill_rest(others, false);
    wait_all_ended(killed, Clock::now() + kKillGrace);
  }
  return signalled;
}

Result<std::vector<std::string>> process_arguments(pid_t pid) {
  auto raw = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!raw) return make_error(base::os_error_message(pid <= 0 ? ESRCH : errno));
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw->size()) {
    size_t end = raw->find('\0', start);
    if (end == std::string::npos) end = raw->size();
    args.push_back(raw->substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Status terminate_process(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return make_error(base::os_error_message(ESRCH));
  ignore_sigpipe();
  base::UniqueFd fd(sys::pidfd_open(pid));
  if (!fd) return errno == ESRCH ? Status(unit) : Status(make_error(base::os_error_message(errno)));
  std::vector<base::UniqueFd> fds;
  fds.push_back(std::move(fd));
  if (sys::pidfd_send_signal(fds[0].get(), SIGTERM) != 0) {
    return errno == ESRCH ? Status(unit) : Status(make_error(base::os_error_message(errno)));
  }
  wait_all_ended(fds, Clock::now() + grace);
  if (has_ended(fds[0].get())) return unit;
  (void)sys::pidfd_send_signal(fds[0].get(), SIGKILL);
  wait_all_ended(fds, Clock::now() + std::chrono::seconds(5));
  if (has_ended(fds[0].get())) return unit;
  return make_error("process " + std::to_string(pid) + " still runs after SIGKILL");
}

Result<size_t> hang_up_session(pid_t session, std::chrono::milliseconds grace,
                               std::string_view marker) {
  if (session <= 0) return make_error(base::os_error_message(ESRCH));
  const pid_t self = ::getpid();
  auto members = [&]() -> Result<std::vector<base::UniqueFd>> {
    auto table = read_table();
    if (!table) return table.take_error();
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    for (const auto& e : *table) children[e.ppid].push_back(e.pid);
    std::set<pid_t> family;
    std::vector<pid_t> next{session};
    while (!next.empty()) {
      const pid_t parent = next.back();
      next.pop_back();
      for (pid_t child : children[parent]) {
        if (family.insert(child).second) next.push_back(child);
      }
    }
    std::vector<base::UniqueFd> found;
    for (const auto& e : *table) {
      if (e.uid != ::geteuid() || is_dead(e.state) || e.pid == self) continue;
      const bool ours = e.session == session || e.pid == session || family.count(e.pid) != 0 ||
                        (!marker.empty() && environment_holds(e.pid, marker));
      if (!ours) continue;
      if (base::UniqueFd fd = open_same_process(e)) found.push_back(std::move(fd));
    }
    return found;
  };
  auto deadline = Clock::now() + grace;
  auto first = members();
  if (!first) return first.take_error();
  for (auto& fd : *first) {
    // A stopped program must run to see the hang-up, as after a real one.
    sys::pidfd_send_signal(fd.get(), SIGHUP);
    sys::pidfd_send_signal(fd.get(), SIGCONT);
  }
  wait_all_ended(*first, deadline);
  // Also what was started meanwhile.
  auto left = members();
  if (!left) return left.take_error();
  size_t killed = 0;
  for (auto& fd : *left) {
    if (sys::pidfd_send_signal(fd.get(), SIGKILL) == 0) ++killed;
  }
  return killed;
}

Status kill_process(pid_t pid) {
  if (pid <= 0) return make_error(base::os_error_message(ESRCH));
  base::UniqueFd fd(sys::pidfd_open(pid));
  if (!fd) return make_error(base::os_error_message(errno));
  if (sys::pidfd_send_signal(fd.get(), SIGKILL) != 0) {
    return make_error(base::os_error_message(errno));
  }
  return unit;
}

}  // namespace varnoke::platform
