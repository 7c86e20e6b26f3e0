#pragma once

// pidfd system calls. Debian 12's <sys/pidfd.h> lacks C++ linkage, so they
// are called directly.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnoke::platform::sys {

// A close-on-exec descriptor for process `pid`, or -1 with errno set.
inline int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

// Sends `signal_number` through a pidfd: 0, or -1 with errno set.
inline int pidfd_send_signal(int pidfd, int signal_number) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0u));
}

}  // namespace varnoke::platform::sys
