#pragma once

// Pieces shared by the ways this layer starts programs (process.cpp and
// pty.cpp); not for use outside src/platform.

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/process.h"

namespace varnoke::platform::detail {

// Moves a descriptor to 3 or above (close-on-exec), so that wiring it to 0, 1
// or 2 in the child can never clobber another of the child's standard streams.
Result<base::UniqueFd> above_standard(base::UniqueFd fd);

// A pipe whose two ends are close-on-exec and above the standard streams.
struct Pipe {
  base::UniqueFd read, write;
};
Result<Pipe> make_pipe();

// The child's environment as NAME=value strings.
std::vector<std::string> environment_strings(const Environment& env);

// The strings as the null-terminated array that exec wants.
std::vector<char*> c_pointers(std::vector<std::string>& strings);

// RAII for the posix_spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with default signal dispositions and an empty mask
  // (signals we ignore, SIGPIPE, or block must not carry over), plus `flags`.
  void clean_signals(short flags) {
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
};

}  // namespace varnoke::platform::detail
