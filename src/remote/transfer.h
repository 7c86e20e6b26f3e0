#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

// How a file moves between this computer and a server: in pieces, through a
// sink that takes the bytes that arrive and a source that gives the bytes to
// send, so that a transfer holds only a few of them at a time.
namespace varnoke::remote {

// Takes the next piece of a file; an error stops the transfer.
using ByteSink = std::function<Status(std::string_view bytes)>;
// Fills at most `size` bytes at `buffer` and answers how many; 0 at the end.
using ByteSource = std::function<Result<size_t>(char* buffer, size_t size)>;

// A part of a file: `length` bytes from `offset` on, or up to its end.
struct FileRange {
  uint64_t offset = 0;
  std::optional<uint64_t> length;
};

// Where a transfer failed: opening the remote file, the server's side of the
// transfer (reading, writing, closing), or the sink or source on our side.
enum class TransferStep { Open, Remote, Local };

}  // namespace varnoke::remote
