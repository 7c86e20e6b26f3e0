#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"
#include "remote/transfer.h"

// The local file a download lands in. The bytes go to a temporary file
// beside it, made when the first bytes arrive (so a remote file that cannot
// be read changes nothing here), and it takes the file's place only once the
// whole file has arrived: the file appears whole or not at all. Making it
// clears what a killed download (or write) of the same file left beside it,
// and nothing else (see base::FileReplacement). Missing folders above it
// are made with it, and removed again when the file cannot be made there or
// is not put in place; a path that ends in a separator names no file and is
// refused ("Is a directory", as the system refuses to make one) before
// anything is made.
namespace varnoke::remote {

class DownloadTarget {
 public:
  explicit DownloadTarget(std::filesystem::path path);
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  // Without a commit: removes the temporary file and the folders made for it.
  ~DownloadTarget();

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
  // Makes the missing folders above the file, noting each one made.
  void make_folders();
  // Removes the folders make_folders made, the innermost first, each only
  // while it is still an empty folder.
  void remove_made_folders();

  std::filesystem::path path_;
  std::mutex mutex_;  // guards the making of the temporary file
  std::optional<base::FileReplacement> replacement_;
  std::vector<std::filesystem::path> made_folders_;  // the outermost first
  bool committed_ = false;
};

}  // namespace varnoke::remote
