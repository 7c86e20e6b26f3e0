#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

// Descriptors and the files behind them: every read and write loop of the
// program (interrupted calls retried, short writes continued), opening with
// named options, what a file is, the names in a folder. A failure carries
// the step that failed and the system's error number, so that a caller can
// word it its own way or treat one number apart (ENOENT: nothing there).
namespace varnoke::base {

// An operating-system error as the program quotes it: the system's message,
// a blank and "(os error N)".
std::string os_error_message(int error_number);
std::string os_error_message(const std::error_code& ec);

// The system call that failed.
enum class IoStep { Open, Inspect, Read, Write, Sync, Close, List, Rename, Remove, Create, Wait };

struct IoError {
  IoStep step;
  int code;  // errno
  std::string text() const { return os_error_message(code); }
};

// A value or the failure of a system call (`take_error()` and
// `to_result()` word it with the system's text).
template <class T>
using IoResult = Failable<T, IoError>;
using IoStatus = IoResult<Unit>;

// ---- descriptors ----

// Writes every byte (at the descriptor's position, or at `offset`).
IoStatus write_all(int fd, std::string_view bytes);
IoStatus write_all_at(int fd, std::string_view bytes, int64_t offset);

// One read of at most `size` bytes; 0 at the end.
IoResult<size_t> read_some(int fd, char* buffer, size_t size);

// Reads until `size` bytes are in or the end comes (at the descriptor's
// position, or at `offset`); answers how many arrived.
IoResult<size_t> read_up_to(int fd, char* buffer, size_t size);
IoResult<size_t> read_up_to_at(int fd, char* buffer, size_t size, int64_t offset);

// Everything to the end. More than `limit` bytes is EFBIG, told as soon as
// it is seen (nothing past the limit is kept).
IoResult<std::string> read_all(int fd, size_t limit = std::numeric_limits<size_t>::max());

// Copies everything from `from`'s position to its end into `to` (step Read
// or Write tells which side failed).
IoStatus copy_all(int from, int to);

// Waits for the exclusive advisory lock (flock) on an open file; closing
// the descriptor lets it go.
IoStatus lock_exclusive(int fd);
// Takes that lock only when no one else holds it: false when another open
// file holds it (in this process or any other).
IoResult<bool> try_lock_exclusive(int fd);

// A second descriptor of the same open file (close-on-exec).
IoResult<UniqueFd> duplicate(int fd);

// Syncs the descriptor's data and closes it (steps Sync, Close).
IoStatus sync_and_close(UniqueFd& fd);

// Syncs what was written through the descriptor to the disk (step Sync). A
// file or folder that cannot be synced (EINVAL) counts as synced.
IoStatus sync(int fd);

// Cuts the file, or grows it with zeros, to `size` bytes (step Write).
IoStatus cut_to(int fd, uint64_t size);

// Makes room for the regular file to hold `size` bytes, so that a full disk
// is met here and not half-way through a write, without the room showing
// to a reader: allocated past the end with the length unchanged where the
// file system can; where it cannot, the file grows to `size` with line
// feeds. A file that long already is left as it is. A failure (step Write)
// leaves the length as it was.
IoStatus reserve(int fd, uint64_t size);

// ---- opening ----

enum class Access { Read, Write, ReadWrite };
enum class Create {
  Never,      // it must exist
  IfMissing,  // made when missing, kept as it is otherwise
  Truncate,   // made when missing, emptied otherwise
  New,        // made here, EEXIST when something is there
};

struct OpenOptions {
  Access access = Access::Read;
  Create create = Create::Never;
  bool append = false;
  bool follow_links = true;  // false: a link as the last part is ELOOP
  bool folder = false;       // only a folder opens (ENOTDIR otherwise)
  bool nonblocking = false;  // a named pipe does not wait for its writer
  unsigned mode = 0644;      // a new file's bits, narrowed by the umask
};

// Opens `path` (close-on-exec, never as a controlling terminal).
IoResult<UniqueFd> open_file(const std::filesystem::path& path, const OpenOptions& options = {});
// The same for `name` inside the open folder `folder_fd`.
IoResult<UniqueFd> open_file_at(int folder_fd, const std::string& name,
                                const OpenOptions& options = {});

// Clears O_NONBLOCK again once a file opened `nonblocking` is known to be a
// regular one.
IoStatus set_blocking(int fd);

// ---- what a file is ----

enum class FileKind { Regular, Folder, Link, Pipe, Device, Socket, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  unsigned mode = 0;   // the permission bits (07777)
  unsigned owner = 0;  // the owner's user ID
  unsigned group = 0;  // the file's group ID
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified_seconds = 0;  // since the epoch
  // When the file's content or attributes last changed (ctime), in
  // nanoseconds since the epoch: any write moves it.
  int64_t changed_nanoseconds = 0;
  bool is_regular() const { return kind == FileKind::Regular; }
  bool is_folder() const { return kind == FileKind::Folder; }
  bool same_file(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
};

enum class Links { Follow, Keep };

IoResult<FileInfo> file_info(int fd);
IoResult<FileInfo> file_info(const std::filesystem::path& path, Links links = Links::Follow);
IoResult<FileInfo> file_info_at(int folder_fd, const std::string& name,
                                Links links = Links::Follow);

// Cuts an open file to `size` bytes (or lengthens it with zeros). A writer
// that appends goes on at the new end.
IoStatus set_size(int fd, uint64_t size);

// Sets a file's permission bits exactly (the umask plays no part).
IoStatus set_mode(int fd, unsigned mode);

// ---- folders ----

// The names in a folder, "." and ".." left out, in listing order. The
// descriptor stays the caller's (the listing starts from its beginning).
IoResult<std::vector<std::string>> folder_names(int folder_fd);
IoResult<std::vector<std::string>> folder_names(const std::filesystem::path& folder);

// Removes a file or a link (not a folder).
IoStatus remove_file(const std::filesystem::path& path);
IoStatus remove_file_at(int folder_fd, const std::string& name);

// Renames, replacing a file or an empty folder at `to`.
IoStatus rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file at `from` the second name `to`; EEXIST when `to` is taken
// (nothing there is ever replaced).
IoStatus link_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes one folder below an open one; EEXIST when something is there.
IoStatus make_folder_at(int folder_fd, const std::string& name, unsigned mode = 0755);

// Makes a symbolic link `name` in an open folder that points to `target`.
IoStatus make_link_at(int folder_fd, const std::string& name, const std::string& target);

// A new private (0700) folder whose name is `prefix` and six random
// characters, inside `parent`.
IoResult<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                    std::string_view prefix);

// A new empty private (0600) file whose name is `prefix`, six random
// characters and `suffix`, inside `parent`.
IoResult<std::filesystem::path> make_private_file(const std::filesystem::path& parent,
                                                  std::string_view prefix,
                                                  std::string_view suffix = {});

}  // namespace varnoke::base
