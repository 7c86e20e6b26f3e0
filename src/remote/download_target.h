#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/file_io.h"
#include "base/result.h"
#include "remote/transfer.h"

// The local file a download lands in. The bytes go to a temporary file
// beside it, made when the first bytes arrive (so a remote file that cannot
// be read changes nothing here), and it takes the file's place only once the
// whole file has arrived: the file appears whole or not at all. Making it
// clears what a killed download (or write) of the same file left beside it,
// and nothing else (see base::FileReplacement). Missing folders above it
// are made first; when that fails, making the file says why.
namespace varnoke::remote {

class DownloadTarget {
 public:
  explicit DownloadTarget(std::filesystem::path path);

  // A sink that writes the bytes it is given one after the other from
  // `offset` on, handing them to the disk every few megabytes as they
  // arrive (the flush before the rename then waits only for the last of
  // them). Sinks of different parts may write at the same time.
  ByteSink sink_from(uint64_t offset);
  // Makes the file when nothing arrived (an empty file) and puts it in place.
  Status commit();

 private:
  Status write_at(std::string_view bytes, uint64_t offset);
  Status prepare();

  std::filesystem::path path_;
  std::mutex mutex_;  // guards the making of the temporary file
  std::optional<base::FileReplacement> replacement_;
};

}  // namespace varnoke::remote
