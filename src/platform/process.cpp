/*
 * Starts programs with posix_spawn and follows them to their end. Each way in passes through
 * start(), which checks the command, records the child's descriptor set-up and spawns. From there
 * a detached server is left to a waiting thread, while a held child gets a pidfd through which it
 * is signalled, polled and reaped. run() builds on the held child with one poll loop that feeds
 * input and collects output. A child is reaped once: the stored status marks that this is done,
 * and the methods check it before they signal or wait again.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/fd_io.h"
#include "platform/pidfd.h"
#include "platform/spawn_support.h"

extern char** environ;

namespace varnoke::platform {

namespace detail {

// Moves a descriptor out of the range 0 to 2, which it can land in when this process has a
// standard stream closed. There, setting up one of the child's streams could overwrite the source
// of another before it is duplicated. The low descriptor closes with `fd` on return.
Result<base::UniqueFd> above_standard(base::UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return make_error(base::os_error_message(errno));
  return base::UniqueFd(moved);
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(base::os_error_message(errno));
  base::UniqueFd r(fds[0]), w(fds[1]);
  auto rr = above_standard(std::move(r));
  if (!rr) return rr.take_error();
  auto ww = above_standard(std::move(w));
  if (!ww) return ww.take_error();
  return Pipe{std::move(rr).value(), std::move(ww).value()};
}

std::vector<std::string> environment_strings(const Environment& env) {
  std::map<std::string, std::string> all;
  if (env.base) {
    all = *env.base;
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      // emplace keeps the first of two entries with the same name. The changes below assign
      // instead, so they win over the inherited value.
      all.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& [name, value] : env.changes) {
    if (value) {
      all[name] = *value;
    } else {
      all.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(all.size());
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

// The result borrows from `strings`, which must stay alive and unchanged until the spawn. The null
// pointer at the end is how exec finds the end of the list.
std::vector<char*> c_pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
using detail::above_standard;
using detail::make_pipe;

// What a started process hands back: its PID and our ends of its pipes.
struct Started {
  // Stays -1 until the spawn has succeeded; if start() fails earlier, the pipe ends close by
  // themselves.
  pid_t pid = -1;
  base::UniqueFd in, out, err;
};

// Wires one output stream of the child. Descriptors that must stay open until
// the spawn are parked in `keep`.
Status wire_output(detail::SpawnSetup& s, int target, const Output& output, base::UniqueFd& ours,
                   std::vector<base::UniqueFd>& keep) {
  switch (output.kind) {
    case Output::Kind::Null:
      posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", O_WRONLY, 0);
      return unit;
    case Output::Kind::Inherit:
      return unit;
    case Output::Kind::Append: {
      base::UniqueFd fd(
          ::open(output.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
      if (!fd) return make_error(base::os_error_message(errno));
      auto moved = above_standard(std::move(fd));
      if (!moved) return moved.take_error();
      // The action only records the descriptor's number and runs during the spawn, so the
      // descriptor has to be open then. The copy at `target` does not inherit the close-on-exec
      // flag.
      posix_spawn_file_actions_adddup2(&s.actions, moved->get(), target);
      keep.push_back(std::move(moved).value());
      return unit;
    }
    case Output::Kind::Pipe: {
      auto p = make_pipe();
      if (!p) return p.take_error();
      posix_spawn_file_actions_adddup2(&s.actions, p->write.get(), target);
      ours = std::move(p->read);
      // Our copy of the write end must close after the spawn, or the reader would never see end of
      // file when the child closes its own.
      keep.push_back(std::move(p->write));
      return unit;
    }
  }
  return unit;
}

Result<Started> start(const Command& command) {
  ignore_sigpipe();
  if (command.program.empty()) return make_error(base::os_error_message(ENOENT));

  std::vector<std::string> arg_strings;
  arg_strings.push_back(command.argv0.value_or(command.program));
  arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings = detail::environment_strings(command.env);
  // A NUL byte would end the text early in the child: never start a program
  // with arguments other than the ones asked for.
  auto holds_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (holds_nul(command.program) ||
      std::any_of(arg_strings.begin(), arg_strings.end(), holds_nul) ||
      std::any_of(env_strings.begin(), env_strings.end(), holds_nul)) {
    return make_error(base::os_error_message(EINVAL));
  }
  auto argv = detail::c_pointers(arg_strings);
  auto envp = detail::c_pointers(env_strings);

  detail::SpawnSetup s;
  Started started;
  std::vector<base::UniqueFd> keep;  // child-side ends, closed here after the spawn

  if (command.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return p.take_error();
    posix_spawn_file_actions_adddup2(&s.actions, p->read.get(), STDIN_FILENO);
    started.in = std::move(p->write);
    keep.push_back(std::move(p->read));
  } else {
    posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (auto st = wire_output(s, STDOUT_FILENO, command.out, started.out, keep); !st) {
    return st.take_error();
  }
  if (auto st = wire_output(s, STDERR_FILENO, command.err, started.err, keep); !st) {
    return st.take_error();
  }
  // The log files were opened by this process, so their relative paths start from our folder. The
  // child changes folder before exec, so a relative program path with a slash starts from `cwd`.
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&s.actions, command.cwd->c_str());
  // Nothing of ours leaks into the child, whatever its close-on-exec flag.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);

  s.clean_signals(command.new_session ? POSIX_SPAWN_SETSID : 0);

  pid_t pid = -1;
  bool search = command.program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, command.program.c_str(), &s.actions, &s.attr, argv.data(),
                                   envp.data())
                  : ::posix_spawn(&pid, command.program.c_str(), &s.actions, &s.attr, argv.data(),
                                  envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return make_error(base::os_error_message(rc));
  started.pid = pid;
  return started;
}

// Reaps `pid` in the background once it ends.
void reap_in_background(pid_t pid) {
  // The thread takes the PID by value and blocks until the child ends. Nothing else may wait for
  // this PID, as only one waiter gets the status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// An exit with 3 gives code 3 and signal 0; a death by SIGKILL gives code -1 and signal 9.
ExitStatus status_from(const siginfo_t& info) {
  ExitStatus st;
  if (info.si_code == CLD_EXITED) {
    st.code = info.si_status;
  } else {
    st.signal = info.si_status;
  }
  return st;
}

// Reaps the child behind `pidfd` if it has ended (blocking when `block`).
std::optional<ExitStatus> reap(int pidfd, bool block) {
  for (;;) {
    siginfo_t info;
    // With WNOHANG, waitid succeeds even when the child still runs, and a zero si_pid is what
    // tells that case apart, so the structure starts out zeroed.
    std::memset(&info, 0, sizeof info);
    int rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                      WEXITED | (block ? 0 : WNOHANG));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;  // still running
    return status_from(info);
  }
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A deadline that has passed must give 0, since poll() takes a negative time as "wait for ever".
  // Parts of a millisecond are cut off.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Result<pid_t> spawn_detached(Command command) {
  command.new_session = true;
  command.pipe_stdin = false;
  // The caller gets only a PID back, so no one would hold the reading end of a pipe.
  if (command.out.kind == Output::Kind::Pipe) command.out = Output::null();
  if (command.err.kind == Output::Kind::Pipe) command.err = Output::null();
  auto started = start(command);
  if (!started) return started.take_error();
  reap_in_background(started->pid);
  return started->pid;
}

Result<Child> spawn(Command command) {
  auto started = start(command);
  if (!started) return started.take_error();
  Child child;
  child.pid_ = started->pid;
  // The child is not reaped before we say so, so its PID cannot be reused yet.
  child.pidfd_.reset(sys::pidfd_open(started->pid));
  if (!child.pidfd_) {
    // Saved first, because kill() and waitpid() may overwrite errno. The child is then ended and
    // reaped here, as without a pidfd no Child can own it.
    int error = errno;
    ::kill(started->pid, SIGKILL);
    int status = 0;
    while (::waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
    }
    return make_error(base::os_error_message(error));
  }
  child.in_ = std::move(started->in);
  child.out_ = std::move(started->out);
  child.err_ = std::move(started->err);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(std::move(other.status_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Kills and reaps a child still held here before taking over the other. The check for
    // self-assignment keeps an object from killing its own child.
    reset();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    status_ = std::move(other.status_);
  }
  return *this;
}

Child::~Child() {
  reset();
}

void Child::reset() {
  // The signal and the wait both need the pidfd, so it is closed only afterwards. A stored status
  // skips both, which is what release() and detach() rely on.
  if (pidfd_ && !status_) {
    sys::pidfd_send_signal(pidfd_.get(), SIGKILL);
    status_ = reap(pidfd_.get(), true);
  }
  in_.reset();
  out_.reset();
  err_.reset();
  pidfd_.reset();
  pid_ = -1;
}

bool Child::running() {
  if (!pidfd_ || status_) return false;
  status_ = reap(pidfd_.get(), false);
  return !status_;
}

std::optional<ExitStatus> Child::wait(std::optional<std::chrono::milliseconds> timeout) {
  // A reaped child cannot be waited for twice, so later calls get the stored status.
  if (!pidfd_ || status_) return status_;
  if (timeout) {
    auto deadline = Clock::now() + *timeout;
    for (;;) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      // The time left is worked out anew on each pass, so a signal that interrupts poll() does not
      // lengthen the wait. A time-out of zero looks once and returns.
      int rc = ::poll(&p, 1, remaining_ms(deadline));
      if (rc > 0) break;
      if (rc == 0) return std::nullopt;
      if (errno != EINTR) return std::nullopt;
    }
  }
  status_ = reap(pidfd_.get(), true);
  return status_;
}

Status Child::kill(int signal_number) {
  if (!pidfd_) return make_error(base::os_error_message(ESRCH));
  if (status_) return unit;  // already ended and reaped
  // ESRCH means the process is gone already, which is what the caller wanted.
  if (sys::pidfd_send_signal(pidfd_.get(), signal_number) != 0 && errno != ESRCH) {
    return make_error(base::os_error_message(errno));
  }
  return unit;
}

void Child::release() {
  status_ = ExitStatus{};  // nothing left for reset() to kill
  reset();
}

void Child::detach() {
  // Has to come before reset(), which sets pid_ to -1.
  if (pidfd_ && !status_) reap_in_background(pid_);
  status_ = ExitStatus{};  // nothing left for reset() to kill
  reset();
}

Result<Completed> run(Command command, const RunOptions& options) {
  // How often `stop` is asked.
  constexpr int kStopCheckMs = 100;
  // Read before `command` is moved away. A session leader's PID is also its process group's
  // number, so the stop branch can signal the group as the negated PID.
  const bool leads_group = command.new_session;
  command.pipe_stdin = options.input.has_value();
  command.out = Output::pipe();
  command.err = Output::pipe();
  auto spawned = spawn(std::move(command));
  if (!spawned) return spawned.take_error();
  Child& child = spawned.value();

  Completed done;
  std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
  if (child.stdin_pipe()) {
    ::fcntl(child.stdin_pipe().get(), F_SETFL, O_NONBLOCK);
    // With no input the pipe is closed at once, so a tool that reads to the end does not wait for
    // more.
    if (input.empty()) child.stdin_pipe().reset();
  }
  auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
  bool exited = false;

  // Reads until the pipe is empty for now (EAGAIN) or finished. Closing it at the end takes it out
  // of the next poll, which would otherwise report it at once each time. This relies on the pipes
  // being non-blocking.
  auto drain = [](base::UniqueFd& fd, std::string& into) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      fd.reset();  // end of file or a read error
      return;
    }
  };
  ::fcntl(child.stdout_pipe().get(), F_SETFL, O_NONBLOCK);
  ::fcntl(child.stderr_pipe().get(), F_SETFL, O_NONBLOCK);

  // The tool may close its output long before it ends; the loop then waits on the pidfd alone.
  while (child.stdout_pipe() || child.stderr_pipe() || !exited) {
    pollfd fds[4];
    int count = 0;
    auto add = [&](int fd, short events) { fds[count++] = pollfd{fd, events, 0}; };
    if (child.stdout_pipe()) add(child.stdout_pipe().get(), POLLIN);
    if (child.stderr_pipe()) add(child.stderr_pipe().get(), POLLIN);
    if (child.stdin_pipe()) add(child.stdin_pipe().get(), POLLOUT);
    if (!exited) add(child.pidfd(), POLLIN);
    int wait_ms = options.timeout ? remaining_ms(deadline) : -1;
    // Keeps `stop` answered even when nothing happens: a wait of -1 or 5000 ms becomes 100 ms, one
    // of 40 ms stays.
    if (options.stop && (wait_ms < 0 || wait_ms > kStopCheckMs)) wait_ms = kStopCheckMs;
    int rc = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
    if (rc < 0 && errno == EINTR) continue;
    if (options.stop && options.stop()) {
      done.stopped = true;
      // Its process group when it leads one, so that nothing it started
      // stays behind; otherwise the child alone.
      if (!leads_group || ::kill(-child.pid(), SIGKILL) != 0) (void)child.kill();
      break;
    }
    // A poll that ran out may be just the 100 ms tick for `stop`, so the deadline itself is
    // checked before the tool is killed.
    if (rc == 0 && options.timeout && remaining_ms(deadline) == 0) {
      done.timed_out = true;
      (void)child.kill();
      break;
    }
    if (rc == 0) continue;
    if (child.stdin_pipe()) {
      // Tried after any event, as a full pipe only gives EAGAIN. If the pipe takes 65536 of 100000
      // bytes, the remaining 34464 wait for a later pass. Reading output in the same loop keeps a
      // tool that writes while it reads from blocking both sides.
      ssize_t n = ::write(child.stdin_pipe().get(), input.data(), input.size());
      if (n > 0) {
        input.remove_prefix(static_cast<size_t>(n));
        if (input.empty()) child.stdin_pipe().reset();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        child.stdin_pipe().reset();  // the tool stopped reading (EPIPE)
      }
    }
    if (child.stdout_pipe()) drain(child.stdout_pipe(), done.out);
    if (child.stderr_pipe()) drain(child.stderr_pipe(), done.err);
    // running() also reaps the child and stores its status, which wait() below then returns
    // without blocking.
    if (!exited && !child.running()) {
      exited = true;
      // What it wrote is in the pipes already; a descendant that keeps them
      // open must not hold us up, so take what is there and stop reading.
      if (child.stdout_pipe()) drain(child.stdout_pipe(), done.out);
      if (child.stderr_pipe()) drain(child.stderr_pipe(), done.err);
      break;
    }
  }
  // After a stop or a time-out this blocks until the killed child has really ended, so no zombie
  // is left.
  auto status = child.wait();
  if (status) done.status = *status;
  return done;
}

}  // namespace varnoke::platform
