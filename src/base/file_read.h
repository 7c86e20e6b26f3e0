#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/fd_io.h"
#include "base/result.h"
#include "base/unique_fd.h"

// Reading a local file: only a regular file is read at all. The one opening
// for reading and its refusals, whole reads under a limit, text files as
// UTF-8, and the end of a log. (fd_io.h holds the reads of a descriptor;
// file_io.h and foreign_file.h the writes.)
namespace varnoke::base {

// ---- opening ----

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

// ---- whole files ----

// The most read_file_bytes reads: far above any configuration or JSON file
// of the program's.
inline constexpr size_t kFileBytesLimit = size_t{64} << 20;

// The bytes of a file, which must be a regular file of at most
// kFileBytesLimit bytes (the checks and texts of read_regular_file: a named
// pipe is refused without waiting for its writer, a device before it is
// opened). Nothing when it does not exist; any other failure (no permission,
// a folder, an I/O error) is an error.
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path);

// The bytes of a file the user names, which must be a regular file of at most
// `limit` bytes: a folder, a pipe or a device is refused before it is opened
// (see open_named_regular_file), and so is a larger file, with a text that states the
// limit. A missing file is an error like any other.
Result<std::string> read_regular_file(const std::filesystem::path& path, size_t limit);

// The whole file as UTF-8 text (the configuration files the program edits as
// text), read as by read_file_bytes. A missing file is an error like any
// other ("No such file or directory (os error 2)"); bytes that are not UTF-8
// are "stream did not contain valid UTF-8".
Result<std::string> read_utf8_text(const std::filesystem::path& path);

// ---- the end of a file ----

// The end of a text file the user names (a log): the whole file when it has
// at most `limit` bytes, otherwise its last `limit` bytes without the
// partial first line (when they hold a line feed). Opened and refused as by
// open_named_regular_file; bytes that are not UTF-8 are "stream did not
// contain valid UTF-8".
Result<std::string> read_file_tail(const std::filesystem::path& path, size_t limit);

}  // namespace varnoke::base
