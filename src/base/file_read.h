#pragma once

#include <filesystem>
#include <string>

#include "base/fd_io.h"
#include "base/result.h"
#include "base/unique_fd.h"

// Opening a local file whose content is to be read: only a regular file is
// read at all.
namespace varnoke::base {

// A file opened for reading when it is a regular one; otherwise what it is,
// and no descriptor.
struct RegularFileOpen {
  UniqueFd fd;
  FileKind kind = FileKind::Other;
};

// "not a regular file (a named pipe)": the refusal of a file of `kind`.
std::string not_regular_text(FileKind kind);

// The refusal of a file of `kind` at `path` in words that name it: a folder
// is EISDIR's text ("Is a directory (os error 21)"), a named pipe, a device
// or a socket "not a regular file: <path>".
std::string named_not_regular_text(FileKind kind, const std::filesystem::path& path);

// Opens `path` (links followed) for reading when it is a regular file. A
// folder, a named pipe, a device or a socket is looked at and never opened
// (nor is a named pipe's writer waited for): its kind is answered with no
// descriptor. A failure is the system's.
IoResult<RegularFileOpen> open_if_regular(const std::filesystem::path& path);

// Opens `path` (links followed) for reading. A folder, a named pipe, a device
// or a socket is refused before anything is read from it, and without
// waiting for a writer of a named pipe: "not a regular file (a named pipe)".
// Any other failure is the system's text ("No such file or directory (os
// error 2)").
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// open_regular_file for a file the user chose to read whole, refused in
// words that name it: a folder is EISDIR's text ("Is a directory (os error
// 21)"), a named pipe, a device or a socket "not a regular file: <path>".
// The check is open_regular_file's; only its wording names the path.
Result<UniqueFd> open_named_regular_file(const std::filesystem::path& path);

// The end of a text file the user names (a log): the whole file when it has
// at most `limit` bytes, otherwise its last `limit` bytes without the
// partial first line (when they hold a line feed). Opened and refused as by
// open_named_regular_file; bytes that are not UTF-8 are "stream did not
// contain valid UTF-8".
Result<std::string> read_file_tail(const std::filesystem::path& path, size_t limit);

}  // namespace varnoke::base
