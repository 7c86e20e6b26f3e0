#pragma once

// A descriptor that one thread makes readable to wake another that waits in
// poll() on it beside its other descriptors.

#include "base/result.h"
#include "base/unique_fd.h"

namespace varnoke::platform {

class Wakeup {
 public:
  static Result<Wakeup> create();

  // Readable (POLLIN) from signal() until clear().
  int fd() const { return fd_.get(); }
  // From any thread; never waits.
  void signal();
  // Makes the descriptor unreadable again, forgetting every signal so far.
  void clear();

 private:
  explicit Wakeup(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

}  // namespace varnoke::platform
