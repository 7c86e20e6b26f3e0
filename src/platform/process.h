#pragma once

// The one place that knows how programs are started, found and stopped.
//
//   spawn_detached  a server that outlives us: own session, reaped for us, PID reported
//   spawn           a child held by a handle (pidfd), with pipes if asked
//   run             a tool run to completion, its output captured
//   find_by_image / kill_by_image / kill_process   look-up and stop by image name or PID
//
// Every child starts with standard input from /dev/null (unless piped), no
// descriptor of ours other than 0, 1 and 2, default signal dispositions and
// an empty signal mask. A program that cannot be started is reported at once
// with the system's text, e.g. "No such file or directory (os error 2)".
// SIGPIPE is ignored in this process from the first use of this layer on, so a
// child that closes its end of a pipe never kills us.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace varnoke::platform {

// Ignores SIGPIPE for the whole process. Idempotent; every function below
// calls it first.
void ignore_sigpipe();

// Where a child's standard output or standard error goes.
struct Output {
  enum class Kind { Null, Append, Pipe, Inherit };
  Kind kind = Kind::Null;
  std::filesystem::path file;  // for Append: created (0644) when missing

  static Output null() { return {}; }
  static Output append_to(std::filesystem::path path) { return {Kind::Append, std::move(path)}; }
  static Output pipe() { return {Kind::Pipe, {}}; }
  // Our own stream of the same number (for test drivers and tools whose
  // diagnostics belong in our log).
  static Output inherit() { return {Kind::Inherit, {}}; }
};

// The environment a child gets: ours (or a full map given instead), with
// variables set or removed on top.
struct Environment {
  std::optional<std::map<std::string, std::string>> base;     // nothing: our own environment
  std::map<std::string, std::optional<std::string>> changes;  // nullopt: remove

  Environment& set(const std::string& name, std::string value) {
    changes[name] = std::move(value);
    return *this;
  }
  Environment& unset(const std::string& name) {
    changes[name] = std::nullopt;
    return *this;
  }
  static Environment exactly(std::map<std::string, std::string> all) {
    return {std::move(all), {}};
  }
};

// What to start and how.
struct Command {
  std::string program;                       // a path, or a bare name looked up in our PATH
  std::vector<std::string> args;             // the arguments after argv[0]
  std::optional<std::string> argv0;          // argv[0]; the program as given when unset
  std::optional<std::filesystem::path> cwd;  // working folder; ours when unset
  Environment env;
  bool pipe_stdin = false;   // otherwise /dev/null
  Output out;                // standard output (Null by default)
  Output err;                // standard error (Null by default)
  bool new_session = false;  // setsid(); always on for spawn_detached
};

// How a child ended.
struct ExitStatus {
  int code = -1;   // exit code; -1 when killed by a signal
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool success() const { return signal == 0 && code == 0; }
};

// Starts a server that runs on by itself: its own session, never waited for by
// the caller, yet always reaped (a dead server never lingers as a zombie).
// `out`/`err` of Kind::Pipe are treated as Null. Answers the new PID.
Result<pid_t> spawn_detached(Command command);

// A running child owned through a pidfd: signals and waits can never hit a
// recycled PID. Destroying a Child that still runs kills and reaps it; call
// detach() or release() to let it run on instead.
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Readable (POLLIN) once the child has ended; for poll() loops.
  int pidfd() const { return pidfd_.get(); }

  // Our ends of the pipes asked for (invalid when not piped). Take them with
  // std::move to keep them beyond the Child, or close them early with reset().
  base::UniqueFd& stdin_pipe() { return in_; }
  base::UniqueFd& stdout_pipe() { return out_; }
  base::UniqueFd& stderr_pipe() { return err_; }

  // Without blocking: true while the child runs. Reaps it once it has ended.
  bool running();
  // Waits until the child ends, at most `timeout` when given; nothing when
  // it still runs after that.
  std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // The status once reaped.
  const std::optional<ExitStatus>& exit_status() const { return status_; }
  // Sends a signal (SIGKILL by default). Fine after the child has ended.
  Status kill(int signal_number = SIGKILL);
  // Lets the child run on by itself; it is reaped in the background when it ends.
  void detach();
  // Gives the handle up without killing or reaping the child: for a process
  // that is to outlive this one (the system reaps it once we have ended).
  void release();

 private:
  friend Result<Child> spawn(Command command);
  Child() = default;
  void reset();

  pid_t pid_ = -1;
  base::UniqueFd pidfd_;
  base::UniqueFd in_, out_, err_;
  std::optional<ExitStatus> status_;
};

// Starts a child held by a handle.
Result<Child> spawn(Command command);

// The outcome of a tool run to completion.
struct Completed {
  ExitStatus status;
  std::string out;         // everything it wrote to standard output
  std::string err;         // everything it wrote to standard error
  bool timed_out = false;  // killed because the time-out passed
  bool stopped = false;    // killed because `stop` turned true
  bool success() const { return !timed_out && !stopped && status.success(); }
};

struct RunOptions {
  std::optional<std::string> input;                  // written to its standard input, then closed
  std::optional<std::chrono::milliseconds> timeout;  // killed after that
  // Asked every few tenths of a second while the tool runs; once it answers
  // true the tool is killed (with its whole process group when it leads one
  // of its own, `new_session`) and waited for. A tool we may not signal (one
  // that took another user's identity) is waited for to its end.
  std::function<bool()> stop;
};

// Runs a tool to completion with standard output and error captured
// (`command.out`, `err` and `pipe_stdin` are ignored). The error side is only
// for a program that could not be started.
Result<Completed> run(Command command, const RunOptions& options = {});

// Processes of the current user running the image `image`: their name
// (/proc/PID/comm, which the kernel cuts to 15 characters) is the image name
// AND the program path they were started with (argv[0], resolved against
// their working folder when relative) lies under one of `roots`. Zombies
// never count. Tree roots (whose parent is not a match: Apache's parent,
// PostgreSQL's postmaster) come first, then the others; each group oldest
// first. The error is the system's text when the process table cannot be read.
Result<std::vector<pid_t>> find_by_image(std::string_view image,
                                         const std::vector<std::filesystem::path>& roots);
// Whether process `pid` is one that find_by_image(image, roots) reports (a
// zombie, another user's process or another program is not).
bool runs_image(pid_t pid, std::string_view image, const std::vector<std::filesystem::path>& roots);

// Stops every process find_by_image reports, with all of their descendants:
// the tree roots get SIGTERM and a few seconds to shut down cleanly (and end
// their own workers), then whatever still runs of the trees gets SIGKILL. Waits
// until they have ended (bounded), so that their ports are free again. Answers
// how many processes were signalled.
Result<size_t> kill_by_image(std::string_view image,
                             const std::vector<std::filesystem::path>& roots);

// Hangs up session `session` (a terminal's shell and whatever was started in
// it): its live processes of the current user get SIGHUP (and SIGCONT, so
// stopped ones see it), then up to `grace` to end; what is left then gets
// SIGKILL. Answers how many were killed. Besides the session's members, what
// left the session is found as far as the system shows it: the descendants
// of the session's leader (a program started with setsid, while its parents
// live), and, when `marker` ("NAME=value") is given, every process whose
// environment holds it (one whose parents have ended too: a daemon). A
// process that left both the family and that environment behind is not
// found.
Result<size_t> hang_up_session(pid_t session, std::chrono::milliseconds grace,
                               std::string_view marker = {});

// Kills one process (SIGKILL) through a pidfd.
Status kill_process(pid_t pid);

// The argument list a process of ours was started with (argv[0] first), as
// /proc/PID/cmdline holds it. The error is the system's text (no such process,
// another user's process).
Result<std::vector<std::string>> process_arguments(pid_t pid);

// Stops one process the way a server wants to be stopped: SIGTERM, up to
// `grace` for it to end by itself, then SIGKILL and a short wait. Fine when it
// has ended already. The error is the system's text when it cannot be
// signalled, or a note that it still runs after SIGKILL.
Status terminate_process(pid_t pid, std::chrono::milliseconds grace);

// Whether `path`, taken lexically, lies under `root` (or is it).
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace varnoke::platform
