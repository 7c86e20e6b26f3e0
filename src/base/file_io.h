#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/result.h"
#include "base/unique_fd.h"

// Writing a local file: atomic writes (through a temporary file beside the
// file; foreign_file.h writes the files the program does not own), lock
// files, and setting an unusable file aside. file_read.h reads files.
namespace varnoke::base {

// Whether something is at `path`, links followed: a dangling link counts as
// nothing.
bool exists(const std::filesystem::path& path);

// Whether an entry of any kind is at `path`, links not followed: a dangling
// link counts.
bool entry_exists(const std::filesystem::path& path);

// The file a write of `path` replaces: a symbolic link's final target, so
// that the link itself stays a link; `path` itself otherwise.
std::filesystem::path write_target(const std::filesystem::path& path);

// Creates `dir` with its missing parents.
Status create_folder(const std::filesystem::path& dir);

// Replaces the file whole through a temporary file in the same folder that
// is flushed and then renamed over it, so a reader sees the old or the new
// content, never a mix, whenever the writer is stopped. An existing file's
// permission bits are kept, unless `mode` is given: the file then has exactly
// those bits from its creation on (0600 for a file that holds secrets). A
// symbolic link is followed (its target is replaced, the link stays); one
// that leads nowhere is refused (see FileReplacement).
// Temporary files that a killed write of the same file left behind are
// removed first.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         std::optional<unsigned> mode = std::nullopt);

// The permission bits of a file that write_file_atomic creates; a file that
// exists already keeps its own.
struct NewFileMode {
  unsigned bits;
};
// The same atomic replacement for a file the user names: an existing file
// keeps its mode, a new one gets `new_file` exactly (0600 for a file that may
// hold secrets), never wider bits for an instant.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         NewFileMode new_file);

// A new temporary file beside `path` for a write that then takes its place
// by a rename or a link: ".<name>.tmp-<pid>-<counter>", made with
// `create_bits` (narrowed by the umask). `fd` is open for writing. `lock` is
// a second descriptor of the same file that holds its lock (flock), which
// tells others that its writer still runs: drop it only once the file has
// been renamed, linked or removed (closing `fd` with its check first).
// What killed writes of the same file left beside it is removed first:
// temporary files of that very name that are regular files of this user and
// that no one holds locked, whatever process namespace or machine their
// writer ran in. Nothing else in the folder is touched.
struct TemporaryFile {
  std::filesystem::path path;
  UniqueFd fd;
  UniqueFd lock;
};
IoResult<TemporaryFile> create_temporary_beside(const std::filesystem::path& path,
                                                unsigned create_bits = 0666);

// A file replaced whole by content that arrives in pieces: the pieces go to
// a temporary file in the same folder (".<name>.tmp-<pid>-<counter>"), and
// commit() flushes it and renames it over the file. Dropped before commit(),
// the temporary file is removed and the file is left as it was. An existing
// file's permission bits are kept; a new file gets 0666 narrowed by the
// umask. Only a regular file is replaced: when something else is at the
// path (links followed), create() refuses it before anything is made ("not
// a regular file (a named pipe): <path>"; a folder: EISDIR's text), and so
// is a symbolic link that leads nowhere, which stays as it is ("the link
// points to nothing: <link> → <where it points>").
// The temporary file is made by create_temporary_beside, which first clears
// what killed writes of the same file left.
// (write_file_atomic and write_foreign_file replace files through it.)
class FileReplacement {
 public:
  static Result<FileReplacement> create(const std::filesystem::path& path);

  // How the temporary file is made: created with `create_bits` (narrowed by
  // the umask), then given `owner`'s user and group and exactly `bits`, each
  // when set.
  struct Owner {
    unsigned user;
    unsigned group;
  };
  struct NewFile {
    unsigned create_bits = 0666;
    std::optional<unsigned> bits;
    std::optional<Owner> owner;
  };
  static Result<FileReplacement> create(const std::filesystem::path& path, const NewFile& how);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // Appends bytes; the error is the system's text.
  Status write(std::string_view bytes);
  // Writes bytes at `offset`, leaving the file's position alone: several
  // threads may each write their own part of the file at once.
  Status write_at(std::string_view bytes, uint64_t offset);
  // Flushes the content and puts it in place of the file.
  Status commit();
  // commit() that tells the step that failed and the system's error number.
  IoStatus put_in_place();
  // The temporary file, open for writing (to start its flush early).
  int fd() const { return fd_.get(); }

 private:
  FileReplacement() = default;
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  UniqueFd lock_;  // holds the temporary file's lock until it is renamed or removed
};

// An advisory lock (flock) on a lock file, held while the object lives.
class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  friend Result<FileLock> lock_file(const std::filesystem::path& path);
  friend Result<std::optional<FileLock>> lock_existing_within(const std::filesystem::path& path,
                                                              std::chrono::milliseconds limit);
  friend Result<std::optional<FileLock>> lock_file_within(const std::filesystem::path& path,
                                                          std::chrono::milliseconds limit);
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it lets the lock go
};

// Waits for the exclusive lock on the lock file `path` (created 0600 when
// missing). A link at the path is refused (ELOOP's text), never followed.
Result<FileLock> lock_file(const std::filesystem::path& path);

// lock_file that waits at most `limit` (trying again every 50 ms): nothing
// when another holder kept the lock all that time.
Result<std::optional<FileLock>> lock_file_within(const std::filesystem::path& path,
                                                 std::chrono::milliseconds limit);

// The exclusive lock on the file or folder that is at `path`, opened for
// reading only, created never, waited for at most `limit` (trying again
// every 50 ms): nothing when another holder kept it all that time. Any user
// who may read the file can hold it, so the wait always has a bound. A file
// that was renamed over the path while we waited is let go and the new one
// locked, so the lock always covers what is at the path now. Not found is
// an error (ENOENT's text).
Result<std::optional<FileLock>> lock_existing_within(const std::filesystem::path& path,
                                                     std::chrono::milliseconds limit);

// Renames an unusable file aside ("<name>.corrupt-<UTC time>", with a counter
// when that name is taken) so that nothing overwrites it. Answers the new path.
Result<std::filesystem::path> set_file_aside(const std::filesystem::path& path);

}  // namespace varnoke::base
