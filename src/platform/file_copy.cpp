/*
 * Loops over copy_file_range until it reports the end, with a buffered copy as the fallback.
 */
#include "platform/file_copy.h"

#include <unistd.h>

#include <cerrno>

namespace varnoke::platform {

base::IoStatus copy_file_data(int from, int to) {
  for (;;) {
    // Null offsets advance both files' own positions, so the next round or the fallback resumes
    // there.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return unit;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return base::IoError{base::IoStep::Write, errno};
    }
    // No in-kernel copy between these files.
    return base::copy_all(from, to);
  }
}

}  // namespace varnoke::platform
