#include "platform/wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/fd_io.h"

namespace varnoke::platform {

Result<Wakeup> Wakeup::create() {
  base::UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return make_error(base::os_error_message(errno));
  return Wakeup(std::move(fd));
}

void Wakeup::signal() {
  const uint64_t one = 1;
  // Fails only when the counter is full, which leaves it readable anyway.
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Wakeup::clear() {
  uint64_t count = 0;
  while (::read(fd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace varnoke::platform
