#pragma once

// gzip (RFC 1952) over file descriptors, streamed in pieces: the writer
// compresses at deflate level 6 into one member; the reader decompresses
// every member of a file in turn and treats a stream that ends early, or
// data after the last member that is not another member, as an error.

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varnoke::db_admin {

inline constexpr int kGzipLevel = 6;

// Whether `head` begins with the gzip magic bytes 1f 8b.
bool has_gzip_magic(std::string_view head);

class GzipWriter {
 public:
  // Writes into `fd` (not owned, left open).
  static Result<GzipWriter> open(int fd);
  GzipWriter(GzipWriter&&) noexcept;
  GzipWriter& operator=(GzipWriter&&) = delete;
  ~GzipWriter();

  // Compresses `bytes` into the file; the error is the system's or zlib's text.
  Status write(std::string_view bytes);
  // Ends the stream with its trailer; nothing may be written after it.
  Status finish();

 private:
  GzipWriter() = default;
  Status deflate_into_file(int flush);

  int fd_ = -1;
  std::unique_ptr<z_stream> stream_;
  std::string out_;
};

class GzipReader {
 public:
  // Reads from `fd` (not owned, left open).
  static Result<GzipReader> open(int fd);
  GzipReader(GzipReader&&) noexcept;
  GzipReader& operator=(GzipReader&&) = delete;
  ~GzipReader();

  // Up to `capacity` decompressed bytes into `buffer`; 0 once the last member
  // has ended cleanly at the end of the file.
  Result<size_t> read(char* buffer, size_t capacity);

 private:
  GzipReader() = default;
  // More compressed input; false at the end of the file.
  Result<bool> fill();

  int fd_ = -1;
  std::unique_ptr<z_stream> stream_;
  std::string in_;
  bool member_ended_ = false;
  bool done_ = false;
};

}  // namespace varnoke::db_admin
