#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "base/fd_io.h"
#include "base/utf8.h"
#include "platform/paths.h"
#include "platform/pidfd.h"
#include "platform/spawn_support.h"

namespace varnoke::platform {
namespace {

constexpr const char* kFallbackShell = "/bin/sh";
// How long the programs of a hung-up terminal get to end by themselves.
constexpr auto kHangUpGrace = std::chrono::milliseconds(300);
// At most this much output is still read once the Terminal is gone.
constexpr size_t kDrainLimit = 1 << 20;

// The variable by which a terminal's processes are known, and a value of
// one terminal's own.
constexpr std::string_view kMarkerName = "VARNOKE_TERMINAL";

std::string terminal_marker() {
  std::random_device random;
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
  return text;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `program` as exec wants it: a name without a slash is looked up in the PATH
// of the child's environment; one found nowhere stays as it is (exec then
// reports it missing).
std::string resolve_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string_view path;
  for (const auto& entry : env) {
    if (entry.starts_with("PATH=")) path = std::string_view(entry).substr(5);
  }
  while (!program.empty()) {
    auto colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return program;
}

}  // namespace

std::string user_shell() {
  if (auto shell = env("SHELL"); shell && !shell->empty() && base::is_valid_utf8(*shell)) {
    return *shell;
  }
  if (auto account = own_account(); account && !account->shell.empty()) return account->shell;
  return kFallbackShell;
}

std::string login_shell_name(const std::string& shell) {
  std::string name = std::filesystem::path(shell).filename().string();
  return "-" + (name.empty() ? shell : name);
}

// ---- TerminalOutput ----

Result<size_t> TerminalOutput::read(char* buffer, size_t size) {
  for (;;) {
    if (closing_) {
      // Take what the terminal still holds (a bounded amount), then end.
      if (drained_ >= kDrainLimit) return size_t{0};
      ssize_t n = ::read(master_.get(), buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return size_t{0};
      drained_ += static_cast<size_t>(n);
      return static_cast<size_t>(n);
    }
    // A descriptor that is not there (-1) is left out by poll().
    pollfd fds[3] = {
        {master_.get(), POLLIN, 0}, {closed_.get(), POLLIN, 0}, {shell_.get(), POLLIN, 0}};
    int rc = ::poll(fds, 3, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return make_error(base::os_error_message(errno));
    }
    // The Terminal is gone, or the shell has ended: the output ends after
    // what is buffered, whatever a job the shell left running still writes.
    if (fds[1].revents != 0 || fds[2].revents != 0) {
      closing_ = true;
      continue;
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::read(master_.get(), buffer, size);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) return size_t{0};
      if (errno == EINTR || errno == EAGAIN) continue;
      // EIO: the last program holding the terminal has let go of it.
      if (errno == EIO) return size_t{0};
      return make_error(base::os_error_message(errno));
    }
  }
}

// ---- Terminal ----

Terminal::Terminal(Terminal&& other) noexcept
    : master_(std::move(other.master_)),
      closed_(std::move(other.closed_)),
      closed_reader_(std::move(other.closed_reader_)),
      pidfd_(std::move(other.pidfd_)),
      pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      marker_(std::move(other.marker_)) {}

Terminal& Terminal::operator=(Terminal&& other) noexcept {
  if (this != &other) {
    release();
    master_ = std::move(other.master_);
    closed_ = std::move(other.closed_);
    closed_reader_ = std::move(other.closed_reader_);
    pidfd_ = std::move(other.pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    marker_ = std::move(other.marker_);
  }
  return *this;
}

Terminal::~Terminal() {
  release();
}

void Terminal::release() {
  hang_up();
  closed_.reset();  // readers see the end now
  closed_reader_.reset();
  master_.reset();
  pidfd_.reset();
  pid_ = -1;
}

Result<Terminal> Terminal::open(TerminalSize size) {
  ignore_sigpipe();
  Terminal t;
  t.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!t.master_) return make_error(base::os_error_message(errno));
  if (::grantpt(t.master_.get()) != 0 || ::unlockpt(t.master_.get()) != 0) {
    return make_error(base::os_error_message(errno));
  }
  if (auto sized = t.resize(size); !sized) return sized.take_error();
  // Readers wait in poll(); the input side must never block the thread that
  // also has to hang up.
  int flags = ::fcntl(t.master_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(t.master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return make_error(base::os_error_message(errno));
  }
  auto closed = detail::make_pipe();
  if (!closed) return closed.take_error();
  t.closed_ = std::move(closed->write);
  t.closed_reader_ = std::move(closed->read);
  return t;
}

Status Terminal::start(const ShellLaunch& launch) {
  if (pid_ > 0) return make_error(base::os_error_message(EBUSY));
  char slave[128];
  if (::ptsname_r(master_.get(), slave, sizeof slave) != 0)
    return make_error(base::os_error_message(errno));

  Environment env = launch.env;
  const std::string marker_value = terminal_marker();
  env.set(std::string(kMarkerName), marker_value);
  std::vector<std::string> env_strings = detail::environment_strings(env);
  std::string program = resolve_program(launch.program, env_strings);
  std::vector<std::string> arg_strings{launch.argv0.empty() ? launch.program : launch.argv0};
  auto argv = detail::c_pointers(arg_strings);
  auto envp = detail::c_pointers(env_strings);

  // The child leads a new session and opens the terminal as its standard
  // input, which makes it the session's controlling terminal; the terminal is
  // its standard output and error too, and nothing else of ours stays open.
  detail::SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, slave, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&s.actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&s.actions, STDIN_FILENO, STDERR_FILENO);
  if (launch.cwd) posix_spawn_file_actions_addchdir_np(&s.actions, launch.cwd->c_str());
  posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);
  s.clean_signals(POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  if (rc != 0) return make_error(base::os_error_message(rc));
  pid_ = pid;
  reaped_ = false;
  marker_ = std::string(kMarkerName) + "=" + marker_value;
  // The child is not reaped before hang_up(), so its PID cannot be reused meanwhile.
  pidfd_.reset(sys::pidfd_open(pid));
  return unit;
}

Result<TerminalOutput> Terminal::output_reader() const {
  base::UniqueFd master(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 3));
  if (!master) return make_error(base::os_error_message(errno));
  base::UniqueFd closed(::fcntl(closed_reader_.get(), F_DUPFD_CLOEXEC, 3));
  if (!closed) return make_error(base::os_error_message(errno));
  base::UniqueFd shell;
  if (pidfd_) {
    shell.reset(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 3));
    if (!shell) return make_error(base::os_error_message(errno));
  }
  return TerminalOutput(std::move(master), std::move(closed), std::move(shell));
}

Result<size_t> Terminal::write_some(std::string_view bytes, std::chrono::milliseconds wait) {
  if (bytes.empty()) return size_t{0};
  bool waited = false;
  for (;;) {
    ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN || waited) {
      if (errno == EAGAIN) return size_t{0};
      return make_error(base::os_error_message(errno));
    }
    pollfd p{master_.get(), POLLOUT, 0};
    int rc = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (rc < 0 && errno != EINTR) return make_error(base::os_error_message(errno));
    waited = true;
  }
}

Status Terminal::resize(TerminalSize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0)
    return make_error(base::os_error_message(errno));
  return unit;
}

void Terminal::hang_up() {
  if (pid_ <= 0 || reaped_) return;
  (void)hang_up_session(pid_, kHangUpGrace, marker_);
  if (pidfd_) sys::pidfd_send_signal(pidfd_.get(), SIGKILL);
  // Not reaped before this point, so the shell's PID named its session throughout.
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace varnoke::platform
