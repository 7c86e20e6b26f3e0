/*
 * Passes the range to Linux's sync_file_range and drops the result; a real flush is still needed
 * for durability.
 */
#include "platform/writeback.h"

#include <fcntl.h>

namespace varnoke::platform {

void start_writeback(int fd, uint64_t offset, uint64_t length) {
  (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

}  // namespace varnoke::platform
