#pragma once

// A pseudo-terminal with one shell in it: what a terminal window talks to.
//
//   Terminal::open     the terminal pair at a size
//   Terminal::start    the shell in it, as a session leader with the terminal as its
//                      controlling terminal; a program that cannot run is reported here
//   output_reader      a reader of its own for the terminal's output, which ends when
//                      the shell does
//   write_some, resize the input side and the window size
//   hang_up            the end of the shell and of everything started in it, as far as
//                      it can be found (see hang_up_session)
//
// The shell gets the terminal as its standard streams and no other descriptor
// of ours. Destroying a Terminal hangs up (the shell and its session end and
// the shell is reaped) and tells its readers that the output is over.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/process.h"

namespace varnoke::platform {

struct TerminalSize {
  uint16_t rows = 24;
  uint16_t cols = 80;
};

// The user's shell: $SHELL when it is set to a UTF-8 text, else the shell of
// the account in the password database, else /bin/sh.
std::string user_shell();

// The name a shell is started under so that it runs as a login shell
// ("-bash" for /bin/bash): it reads the user's profile as a terminal
// window's shell should. It gets no arguments.
std::string login_shell_name(const std::string& shell);

struct ShellLaunch {
  std::string program;                       // a path, or a name looked up in env's PATH
  std::string argv0;                         // the name it runs under
  std::optional<std::filesystem::path> cwd;  // an existing folder; ours when unset
  Environment env;
};

// Reads what the shell writes to the terminal. Each reader has its own
// descriptors, so it may live on another thread than the Terminal.
class TerminalOutput {
 public:
  TerminalOutput(TerminalOutput&&) noexcept = default;
  TerminalOutput& operator=(TerminalOutput&&) noexcept = default;

  // Waits for output and reads at most `size` bytes of it. Answers 0 at the
  // end: the shell has ended (a job it left in the background may still
  // hold the terminal), every program has let go of the terminal, or the
  // Terminal has been destroyed. What was still buffered is read first.
  Result<size_t> read(char* buffer, size_t size);

 private:
  friend class Terminal;
  TerminalOutput(base::UniqueFd master, base::UniqueFd closed, base::UniqueFd shell)
      : master_(std::move(master)), closed_(std::move(closed)), shell_(std::move(shell)) {}

  base::UniqueFd master_;
  base::UniqueFd closed_;  // hangs up when the Terminal is gone
  base::UniqueFd shell_;   // the shell's pidfd: readable once it has ended
  bool closing_ = false;
  size_t drained_ = 0;
};

class Terminal {
 public:
  Terminal(Terminal&&) noexcept;
  Terminal& operator=(Terminal&&) noexcept;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // A new terminal pair with the given window size.
  static Result<Terminal> open(TerminalSize size);

  // Starts the shell in the terminal. Fails with the system's text when it
  // cannot be started, e.g. "No such file or directory (os error 2)" for a
  // program that does not exist; nothing is left running then. The shell's
  // environment gets VARNOKE_TERMINAL, a value of this terminal's own, by
  // which hang_up() finds what was started in it and left its session.
  Status start(const ShellLaunch& launch);

  // The shell's PID; -1 before start.
  pid_t pid() const { return pid_; }

  // A reader of the output; after start(), so that it sees the shell end.
  Result<TerminalOutput> output_reader() const;

  // Writes what fits of `bytes` to the terminal's input, waiting at most
  // `wait` for room. Answers how many bytes went (0 when none fitted).
  Result<size_t> write_some(std::string_view bytes, std::chrono::milliseconds wait);

  // Sets the window size; the programs in the terminal learn it (SIGWINCH).
  Status resize(TerminalSize size);

  // Hangs up: SIGHUP to every process in the shell's session, to its
  // descendants and to the processes that carry its VARNOKE_TERMINAL value,
  // a short wait, SIGKILL to what is left, and the shell reaped. Safe to
  // call again.
  void hang_up();

 private:
  Terminal() = default;
  void release();

  base::UniqueFd master_;
  base::UniqueFd closed_;         // write end; readers hold the read end
  base::UniqueFd closed_reader_;  // kept to hand out to readers
  base::UniqueFd pidfd_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string marker_;  // "VARNOKE_TERMINAL=<value>" in the shell's environment
};

}  // namespace varnoke::platform
