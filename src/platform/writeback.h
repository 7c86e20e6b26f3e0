#pragma once

#include <cstdint>

// Asking the system to start writing a file's new bytes to disk while more
// are still being written, so that a large file's final flush finds little
// left to do.
namespace varnoke::platform {

// Starts writing `length` bytes of `fd` from `offset` to disk without
// waiting for it. Best effort: nothing happens where the system or the file
// cannot do it.
void start_writeback(int fd, uint64_t offset, uint64_t length);

}  // namespace varnoke::platform
