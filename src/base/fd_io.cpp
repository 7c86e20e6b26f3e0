/*
 * Wraps POSIX file calls so that each failure comes back as an IoError holding the step and the
 * error number, and never as an exception for a failed call. Descriptor loops build on one
 * another: copy_all and read_all go through read_some, and reserve measures with file_info, then
 * fills with write_all_at where allocation is not supported. Opening and inspecting share two
 * helpers, one turning options into flags and one turning a stat record into a FileInfo. No state
 * is kept between calls; what carries over lives in the kernel, such as a descriptor's position,
 * flags and lock.
 */
#include "base/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace varnoke::base {
namespace {

// The default argument reads errno at the call site, so this must run before any other call that
// could change errno. Callers pass a code where errno does not hold the reason.
IoError failed(IoStep step, int code = errno) {
  return IoError{step, code};
}

int open_flags(const OpenOptions& options) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (options.access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  switch (options.create) {
    case Create::Never:
      break;
    case Create::IfMissing:
      flags |= O_CREAT;
      break;
    case Create::Truncate:
      flags |= O_CREAT | O_TRUNC;
      break;
    // O_EXCL also refuses a symbolic link as the last part, even one that points nowhere.
    case Create::New:
      flags |= O_CREAT | O_EXCL;
      break;
  }
  if (options.append) flags |= O_APPEND;
  if (!options.follow_links) flags |= O_NOFOLLOW;
  if (options.folder) flags |= O_DIRECTORY;
  if (options.nonblocking) flags |= O_NONBLOCK;
  return flags;
}

// A type matched by no branch keeps the default kind, Other.
FileInfo info_from(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::Link;
  } else if (S_ISFIFO(st.st_mode)) {
    info.kind = FileKind::Pipe;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    info.kind = FileKind::Device;
  } else if (S_ISSOCK(st.st_mode)) {
    info.kind = FileKind::Socket;
  }
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // Drops the file type bits but keeps setuid, setgid and sticky beside the nine permission bits.
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.modified_seconds = st.st_mtim.tv_sec;
  // Widened before multiplying so the product is 64-bit: 2 s and 5 ns give 2000000005.
  info.changed_nanoseconds =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return info;
}

}  // namespace

std::string os_error_message(int error_number) {
  return std::system_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

std::string os_error_message(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// After a short write the view shrinks to what is left: 10 bytes with 4 taken leaves 6 for the
// next round. On failure the bytes already taken stay written, and the caller is not told how
// many. Empty input succeeds without a call.
IoStatus write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(IoStep::Write);
    }
    // A write of zero bytes sets no errno and would repeat forever, so it is reported as EIO.
    if (n == 0) return failed(IoStep::Write, EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return unit;
}

// pwrite leaves the descriptor's position alone, so the offset is advanced here by hand.
IoStatus write_all_at(int fd, std::string_view bytes, int64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(IoStep::Write);
    }
    if (n == 0) return failed(IoStep::Write, EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return unit;
}

IoResult<size_t> read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return failed(IoStep::Read);
  }
}

// A count below `size` means the end was reached, since short reads are continued. An error drops
// the count, even if some bytes are already in the buffer.
IoResult<size_t> read_up_to(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    auto n = read_some(fd, buffer + got, size - got);
    if (!n) return n.error();
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

IoResult<size_t> read_up_to_at(int fd, char* buffer, size_t size, int64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n =
        ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(IoStep::Read);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

IoResult<std::string> read_all(int fd, size_t limit) {
  std::string bytes;
  struct stat st {};
  // The reported size only allows an early refusal and one allocation. Where it is missing or 0,
  // as for pipes and many /proc files, the loop below decides alone.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > limit) return failed(IoStep::Read, EFBIG);
    bytes.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  // `bytes` never exceeds `limit`, so the subtraction below cannot wrap. With a limit of 100 and
  // 60 bytes held, a read of 50 is more than the 40 left and gives EFBIG.
  for (;;) {
    auto n = read_some(fd, buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) break;
    // A file may grow while it is read.
    if (*n > limit - bytes.size()) return failed(IoStep::Read, EFBIG);
    bytes.append(buffer, *n);
  }
  return bytes;
}

IoStatus copy_all(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    auto n = read_some(from, buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) return unit;
    // A failed write leaves `from` already moved past this chunk, so calling again would not
    // resend it.
    if (auto written = write_all(to, std::string_view(buffer, *n)); !written) return written;
  }
}

// Lock failures carry step Open, here and in try_lock_exclusive.
IoStatus lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return failed(IoStep::Open);
  }
  return unit;
}

IoResult<bool> try_lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Someone else holding the lock is an answer, not an error.
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return failed(IoStep::Open);
  }
  return true;
}

// Both descriptors share position, status flags and any flock lock, so closing just one of them
// does not release the lock.
IoResult<UniqueFd> duplicate(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return failed(IoStep::Open);
  return copy;
}

// A failed sync returns before the close, so `fd` still owns its descriptor. Unlike in sync,
// EINVAL counts as a failure here.
IoStatus sync_and_close(UniqueFd& fd) {
  if (::fsync(fd.get()) != 0) return failed(IoStep::Sync);
  if (int error = fd.close_now()) return failed(IoStep::Close, error);
  return unit;
}

IoStatus sync(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL) return failed(IoStep::Sync);
  return unit;
}

IoStatus cut_to(int fd, uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return failed(IoStep::Write);
  return unit;
}

// The range starts at offset 0, so holes inside the file are allocated too, not only the part past
// its end.
IoStatus reserve(int fd, uint64_t size) {
  auto info = file_info(fd);
  if (!info) return info.error();
  if (info->size >= size) return unit;
  int rc = 0;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return unit;
  // Only a missing ability to allocate leads to the line feeds; other errors, such as a full disk,
  // end here.
  if (errno != EOPNOTSUPP && errno != ENOSYS) {
    // Captured first, because cut_to may overwrite errno.
    const IoError error = failed(IoStep::Write);
    (void)cut_to(fd, info->size);  // gives back what was taken past the end before the failure
    return error;
  }
  // No room past the end here: line feeds, which read as empty lines.
  const std::string line_feeds(static_cast<size_t>(std::min<uint64_t>(size - info->size, 1 << 16)),
                               '\n');
  // Growing from 100 to 70000 writes 65536 bytes at 100, then the last 4364 at 65636.
  for (uint64_t at = info->size; at < size;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - at, line_feeds.size()));
    if (auto written = write_all_at(fd, std::string_view(line_feeds).substr(0, piece),
                                    static_cast<int64_t>(at));
        !written) {
      (void)cut_to(fd, info->size);
      // `written` took its error number before the cut, so the original cause is what the caller
      // gets.
      return written;
    }
    at += piece;
  }
  return unit;
}

IoResult<UniqueFd> open_file(const fs::path& path, const OpenOptions& options) {
  UniqueFd fd(::open(path.c_str(), open_flags(options), static_cast<mode_t>(options.mode)));
  if (!fd) return failed(IoStep::Open);
  return fd;
}

// The name is resolved from the open folder, so renaming that folder meanwhile does not matter. An
// absolute name ignores `folder_fd`.
IoResult<UniqueFd> open_file_at(int folder_fd, const std::string& name,
                                const OpenOptions& options) {
  UniqueFd fd(
      ::openat(folder_fd, name.c_str(), open_flags(options), static_cast<mode_t>(options.mode)));
  if (!fd) return failed(IoStep::Open);
  return fd;
}

// The current flags are read first so that others, such as O_APPEND, survive the change.
IoStatus set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(IoStep::Open);
  return unit;
}

IoResult<FileInfo> file_info(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(IoStep::Inspect);
  return info_from(st);
}

// With Links::Keep a symbolic link is described itself, so kind Link can appear; following it
// describes its target, and a dangling link then fails.
IoResult<FileInfo> file_info(const fs::path& path, Links links) {
  struct stat st {};
  const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return failed(IoStep::Inspect);
  return info_from(st);
}

IoResult<FileInfo> file_info_at(int folder_fd, const std::string& name, Links links) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW) !=
      0) {
    return failed(IoStep::Inspect);
  }
  return info_from(st);
}

// Retries when interrupted, whereas cut_to returns that as a failure.
IoStatus set_size(int fd, uint64_t size) {
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return unit;
    if (errno != EINTR) return failed(IoStep::Write);
  }
}

IoStatus set_mode(int fd, unsigned mode) {
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return failed(IoStep::Write);
  return unit;
}

IoResult<std::vector<std::string>> folder_names(int folder_fd) {
  // closedir closes the descriptor it was given, so the listing works on a copy and the caller's
  // stays open.
  const int listing = ::dup(folder_fd);
  if (listing < 0) return failed(IoStep::List);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
  if (!dir) {
    // A failed fdopendir does not take the copy over, so it is closed here, with errno saved
    // before close can change it.
    const int error = errno;
    ::close(listing);
    return failed(IoStep::List, error);
  }
  // The copy shares its position with the caller's descriptor.
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return failed(IoStep::List);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// An empty path means the current folder. A failed open is reported as step List, so callers see
// one step for the whole listing.
IoResult<std::vector<std::string>> folder_names(const fs::path& folder) {
  auto fd =
      open_file(folder.empty() ? fs::path(".") : folder, {.folder = true, .nonblocking = true});
  if (!fd) return failed(IoStep::List, fd.error().code);
  return folder_names(fd->get());
}

IoStatus remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return failed(IoStep::Remove);
  return unit;
}

// Flag 0 makes unlinkat refuse folders; a link is removed itself, not its target.
IoStatus remove_file_at(int folder_fd, const std::string& name) {
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0) return failed(IoStep::Remove);
  return unit;
}

// Both paths must be on one file system, otherwise the call fails with EXDEV.
IoStatus rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failed(IoStep::Rename);
  return unit;
}

IoStatus link_file(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return failed(IoStep::Create);
  return unit;
}

// The umask narrows `mode`, and the parent folder must exist already.
IoStatus make_folder_at(int folder_fd, const std::string& name, unsigned mode) {
  if (::mkdirat(folder_fd, name.c_str(), static_cast<mode_t>(mode)) != 0) {
    return failed(IoStep::Create);
  }
  return unit;
}

// The target text is stored unchecked, so it may name nothing; a relative one is resolved from the
// link's own folder.
IoStatus make_link_at(int folder_fd, const std::string& name, const std::string& target) {
  if (::symlinkat(target.c_str(), folder_fd, name.c_str()) != 0) return failed(IoStep::Create);
  return unit;
}

// mkdtemp replaces the six X's in place, so the string passed in becomes the result: /tmp and "a-"
// start as /tmp/a-XXXXXX.
IoResult<fs::path> make_private_folder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / prefix).string();
  pattern += "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return failed(IoStep::Create);
  return fs::path(pattern);
}

IoResult<fs::path> make_private_file(const fs::path& parent, std::string_view prefix,
                                     std::string_view suffix) {
  std::string name = (parent / prefix).string();
  name += "XXXXXX";
  name += suffix;
  // The suffix length tells mkstemps where the X's end. The file is created and opened in one
  // step, so an existing name is never taken over.
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return failed(IoStep::Create);
  ::close(fd);
  // Only the name is returned; the file stays on disk until the caller removes it.
  return fs::path(name);
}

}  // namespace varnoke::base
