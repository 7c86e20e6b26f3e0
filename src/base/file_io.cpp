#include "base/file_io.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace varnoke::base {
namespace {

// Writes all bytes at `offset`; answers 0 or the errno of the failure.
int write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return 0;
}

// Replaces the whole content of an open file; answers 0 or an errno.
int replace_content(int fd, std::string_view content) {
  if (int error = write_all_at(fd, content, 0)) return error;
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
  return 0;
}

// ".<name>.tmp-": the start of every temporary file of <name>, followed by
// the writer's PID, "-" and a counter.
std::string temporary_prefix(const fs::path& path) {
  return "." + path.filename().string() + ".tmp-";
}

fs::path temporary_sibling(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  std::string name = temporary_prefix(path);
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

bool process_alive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the temporary files of `path` whose writer no longer runs: what a
// write killed before its rename left behind. A live writer's file stays.
void remove_orphaned_temporaries(const fs::path& path) {
  const std::string prefix = temporary_prefix(path);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  std::vector<std::string> orphans;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string rest(name.substr(prefix.size()));
    char* end = nullptr;
    long pid = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || *end != '-') continue;
    if (!process_alive(pid)) orphans.emplace_back(name);
  }
  for (const auto& name : orphans) ::unlink((folder / name).c_str());
}

// The file a write replaces: a symbolic link's final target, so that the
// link itself stays a link.
fs::path write_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

// Replaces `path` by a temporary sibling created with `create_mode`, given
// `owner`'s user and group when set, then `mode` when set, filled, flushed
// and renamed over it. Temporary files a killed write left behind are
// removed first; a failed write removes its own. Answers 0 or an errno.
int replace_through_temporary(const fs::path& path, std::string_view content, mode_t create_mode,
                              std::optional<mode_t> mode, const struct stat* owner = nullptr) {
  remove_orphaned_temporaries(path);
  fs::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temporary = temporary_sibling(path);
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
    if (!fd.valid() && errno != EEXIST) return errno;
  }
  if (!fd.valid()) return EEXIST;
  int error = 0;
  if (owner && ::fchown(fd.get(), owner->st_uid, owner->st_gid) != 0) error = errno;
  if (!error && mode && ::fchmod(fd.get(), *mode) != 0) error = errno;
  if (!error) error = write_all_at(fd.get(), content, 0);
  if (!error && ::fsync(fd.get()) != 0) error = errno;
  if (!error) error = fd.close_now();
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    fd.reset();
    ::unlink(temporary.c_str());
  }
  return error;
}

}  // namespace

std::string os_error_message(int error_number) {
  return std::system_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

std::string os_error_message(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Result<std::optional<std::string>> read_file_bytes(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return make_error(os_error_message(errno));
  }
  std::string bytes;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_message(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(os_error_message(ec));
  return unit;
}

Result<std::string> read_regular_file(const fs::path& path, size_t limit) {
  // Not blocking: opening a pipe would otherwise wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return make_error(os_error_message(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return make_error(os_error_message(errno));
  if (S_ISDIR(st.st_mode)) return make_error(os_error_message(EISDIR));
  if (!S_ISREG(st.st_mode)) return make_error("not a regular file: " + path.string());
  const auto too_large = [&] {
    return make_error("file is larger than " + size_text(limit) +
                      ", the most accepted: " + path.string());
  };
  if (static_cast<uint64_t>(st.st_size) > limit) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_message(errno));
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<size_t>(n) > limit) return too_large();
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string size_text(size_t bytes) {
  constexpr size_t kMib = size_t{1} << 20;
  if (bytes > 0 && bytes % kMib == 0) return std::to_string(bytes / kMib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Status write_file_atomic(const fs::path& given, std::string_view content, NewFileMode new_file) {
  struct stat existing {};
  const bool exists_now = ::stat(write_target(given).c_str(), &existing) == 0;
  return write_file_atomic(given, content,
                           exists_now ? existing.st_mode & 07777 : new_file.bits & 07777);
}

Status write_file_atomic(const fs::path& given, std::string_view content,
                         std::optional<unsigned> wanted_mode) {
  const fs::path path = write_target(given);
  std::optional<mode_t> mode;
  struct stat existing {};
  if (wanted_mode) {
    mode = static_cast<mode_t>(*wanted_mode & 07777);
  } else if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  }
  // Without a mode to keep, 0666 narrowed by the umask, as for any new file.
  if (int error = replace_through_temporary(path, content, mode.value_or(0666), mode)) {
    return make_error(os_error_message(error));
  }
  return unit;
}

Status write_file_in_place(const fs::path& path, std::string_view content,
                           std::optional<std::string_view> previous) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return make_error(os_error_message(errno));
  int error = replace_content(fd.get(), content);
  if (!error && ::fsync(fd.get()) != 0 && errno != EINVAL) error = errno;
  if (error) {
    if (previous) (void)replace_content(fd.get(), *previous);
    return make_error(os_error_message(error));
  }
  if (int close_error = fd.close_now()) return make_error(os_error_message(close_error));
  return unit;
}

namespace {

// The replacement by rename of a file we do not own, keeping its mode and
// owner. False (and nothing changed) when that cannot be done here.
bool replace_by_rename(const fs::path& path, const struct stat& old, std::string_view content) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // A file we may not write is not replaced behind its back, even where its
  // folder would let us.
  if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    return false;
  }
  // A file that is a mount point of its own (a container's bind-mounted
  // hosts file) cannot be renamed over.
  struct stat parent {};
  if (::stat(folder.c_str(), &parent) != 0 || parent.st_dev != old.st_dev) return false;
  // Created private, so that no one else can open it before it has the
  // owner and mode of the file it replaces.
  return replace_through_temporary(path, content, 0600, old.st_mode & 07777, &old) == 0;
}

}  // namespace

Status write_foreign_file(const fs::path& given, std::string_view content) {
  const fs::path path = write_target(given);
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      replace_by_rename(path, old, content)) {
    return unit;
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return make_error(os_error_message(errno));
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return make_error(os_error_message(errno));
  std::string padded(content);
  if (static_cast<size_t>(now.st_size) > padded.size()) {
    padded.append(static_cast<size_t>(now.st_size) - padded.size(), '\n');
  }
  if (int error = write_all_at(fd.get(), padded, 0)) return make_error(os_error_message(error));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return make_error(os_error_message(errno));
  if (padded.size() != content.size()) {
    if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) {
      return make_error(os_error_message(errno));
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return make_error(os_error_message(errno));
  }
  if (int close_error = fd.close_now()) return make_error(os_error_message(close_error));
  return unit;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

Result<FileLock> lock_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return make_error(os_error_message(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return make_error(os_error_message(errno));
  }
  return FileLock(fd.release());
}

Result<FileLock> lock_existing(const fs::path& path) {
  for (;;) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return make_error(os_error_message(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return make_error(os_error_message(errno));
    }
    struct stat held {
    }, now{};
    if (::fstat(fd.get(), &held) != 0) return make_error(os_error_message(errno));
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      return FileLock(fd.release());
    }
  }
}

Result<fs::path> set_file_aside(const fs::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string base = path.filename().string() + ".corrupt-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    fs::path target = path.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) continue;
    // A plain rename could replace a file created in between; a hard link cannot.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) return make_error(os_error_message(errno));
      return target;
    }
    if (errno == EEXIST) continue;
    if (::rename(path.c_str(), target.c_str()) != 0) return make_error(os_error_message(errno));
    return target;
  }
  return make_error(os_error_message(EEXIST));
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)) {
  other.temporary_.clear();
}

FileReplacement::~FileReplacement() {
  if (temporary_.empty()) return;
  fd_.reset();
  ::unlink(temporary_.c_str());
}

Result<FileReplacement> FileReplacement::create(const fs::path& given) {
  FileReplacement replacement;
  replacement.path_ = write_target(given);
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(replacement.path_.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  remove_orphaned_temporaries(replacement.path_);
  for (int attempt = 0; attempt < 100 && !replacement.fd_.valid(); ++attempt) {
    fs::path temporary = temporary_sibling(replacement.path_);
    replacement.fd_.reset(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666)));
    if (replacement.fd_.valid()) {
      replacement.temporary_ = std::move(temporary);
    } else if (errno != EEXIST) {
      return make_error(os_error_message(errno));
    }
  }
  if (!replacement.fd_.valid()) return make_error(os_error_message(EEXIST));
  if (mode && ::fchmod(replacement.fd_.get(), *mode) != 0) {
    return make_error(os_error_message(errno));
  }
  return replacement;
}

Status FileReplacement::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_message(errno));
    }
    if (n == 0) return make_error(os_error_message(EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return unit;
}

Status FileReplacement::commit() {
  if (::fsync(fd_.get()) != 0) return make_error(os_error_message(errno));
  if (int error = fd_.close_now()) return make_error(os_error_message(error));
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return make_error(os_error_message(errno));
  temporary_.clear();
  return unit;
}

}  // namespace varnoke::base
