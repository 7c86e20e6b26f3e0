#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// A ZIP reader over an archive held whole in memory: the central directory
// (ZIP64 included), entry names decoded as the format prescribes, and each
// entry's content streamed out in chunks, decompressed (stored, deflate,
// bzip2, zstd) and checked against its CRC-32 and recorded size.
namespace varnoke::installer {

struct ZipEntry {
  std::string name;  // the stored name as UTF-8 text
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
  // The file mode (type and permission bits) when the archive was made on a
  // Unix system, which records it; nothing otherwise.
  std::optional<uint32_t> unix_mode;

  // Ends with "/" (only this character marks a folder).
  bool is_dir() const;
  // Recorded as a symbolic link (Unix mode S_IFLNK).
  bool is_symlink() const;
  // Recorded with an execute bit for anyone.
  bool is_executable() const;
  // The stored name as a relative path, or nothing when it holds a NUL,
  // begins with a root separator or a drive prefix ("C:"), or climbs above
  // the archive's root through ".." at any point ("/" and "\" both separate).
  std::optional<std::string> safe_name() const;
};

// The parts of `name` between any of `separators`, empty ones included.
std::vector<std::string_view> split_name(std::string_view name, std::string_view separators);

// The safe-name rule on its own (see ZipEntry::safe_name).
std::optional<std::string> safe_entry_name(std::string_view name);

// How a read of an entry ended when the reader found no fault.
enum class ReadEnd { Complete, StoppedBySink };

class ZipArchive {
 public:
  // Reads the central directory of `bytes`; the archive keeps the bytes.
  // A missing end record or a damaged directory is answered as its text.
  static Result<ZipArchive> open(std::string bytes);
  // The same over bytes held elsewhere: the archive shares them, never copies.
  static Result<ZipArchive> open(std::shared_ptr<const std::string> bytes);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The size of the whole archive in bytes.
  uint64_t byte_size() const { return bytes_->size(); }

  // Streams the decompressed content of `entry` to `sink` in chunks; the sink
  // answers false to stop the read (its own failure, which it keeps). A
  // damaged, encrypted or unsupported entry, a CRC-32 mismatch or a size
  // that differs from the recorded one is answered as an error text, after
  // the chunks read up to it went to the sink.
  Result<ReadEnd> read(const ZipEntry& entry,
                       const std::function<bool(std::string_view)>& sink) const;

 private:
  std::shared_ptr<const std::string> bytes_;
  std::vector<ZipEntry> entries_;
};

}  // namespace varnoke::installer
