#include "base/file_io.h"

#include "base/file_read.h"
#include "base/unique_fd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace varnoke::base {
namespace {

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

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `name` is that of a temporary file of the file whose temporary
// names start with `prefix`: the prefix, the writer's PID, "-" and a counter.
bool is_temporary_of(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  return dash != std::string_view::npos && all_digits(rest.substr(0, dash)) &&
         all_digits(rest.substr(dash + 1));
}

// Removes the temporary file `name` of the open folder `folder` when it is
// provably an abandoned one of ours: a regular file of this user that no one
// holds locked (its writer, in whatever process it runs, holds the lock from
// the file's making until it is renamed or removed; the lock goes with the
// writer when it ends).
void remove_if_abandoned(int folder, const std::string& name) {
  auto seen = file_info_at(folder, name, Links::Keep);
  if (!seen || !seen->is_regular() || seen->owner != ::geteuid()) return;
  // Opened for writing where we may (a lock over NFS needs it), else for
  // reading; a pipe put there meanwhile does not wait.
  OpenOptions how{.access = Access::ReadWrite, .follow_links = false, .nonblocking = true};
  auto fd = open_file_at(folder, name, how);
  if (!fd) {
    how.access = Access::Read;
    fd = open_file_at(folder, name, how);
  }
  if (!fd) return;
  auto held = file_info(fd->get());
  if (!held || !held->same_file(*seen)) return;
  auto locked = try_lock_exclusive(fd->get());
  if (!locked || !*locked) return;
  // Still that file under the name once locked: removed while locked.
  auto now = file_info_at(folder, name, Links::Keep);
  if (now && now->same_file(*held)) (void)remove_file_at(folder, name);
}

// Removes the temporary files of `path` that writes killed before their end
// left beside it. Only this very file's are looked at: a file of the user's
// that merely looks like a temporary one of another file stays.
void remove_orphans(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  auto dir = open_file(folder, {.folder = true, .nonblocking = true});
  if (!dir) return;
  auto names = folder_names(dir->get());
  if (!names) return;
  const std::string prefix = temporary_prefix(path);
  for (const std::string& name : *names) {
    if (is_temporary_of(name, prefix)) remove_if_abandoned(dir->get(), name);
  }
}

// The permission bits of what is at `path` now (links followed).
std::optional<unsigned> existing_mode(const fs::path& path) {
  auto info = file_info(path);
  if (!info) return std::nullopt;
  return info->mode;
}

// Replaces `path` (a link's target already) whole through a temporary file.
Status replace_whole(const fs::path& path, std::string_view content,
                     const FileReplacement::NewFile& how) {
  auto replacement = FileReplacement::create(path, how);
  if (!replacement) return replacement.take_error();
  if (auto written = replacement->write(content); !written) return written;
  return replacement->commit();
}

}  // namespace

fs::path write_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

IoResult<TemporaryFile> create_temporary_beside(const fs::path& path, unsigned create_bits) {
  remove_orphans(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    TemporaryFile made{temporary_sibling(path), {}, {}};
    auto opened =
        open_file(made.path, {.access = Access::Write, .create = Create::New, .mode = create_bits});
    if (!opened) {
      if (opened.error().code == EEXIST) continue;
      return opened.error();
    }
    made.fd = std::move(*opened);
    auto locked = try_lock_exclusive(made.fd.get());
    // Held by another: a sweep took the new file for a leftover and removes
    // it; so may one that took the lock and let it go before ours. Another
    // name is made then. (Where the file system has no locks, no sweep can
    // take it either.)
    if (locked && !*locked) continue;
    if (locked) {
      auto mine = file_info(made.fd.get());
      auto named = file_info(made.path, Links::Keep);
      if (!mine) return mine.error();
      if (!named || !named->same_file(*mine)) continue;
    }
    auto lock = duplicate(made.fd.get());
    if (!lock) {
      (void)remove_file(made.path);
      return lock.error();
    }
    made.lock = std::move(*lock);
    return made;
  }
  return IoError{IoStep::Create, EEXIST};
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(os_error_message(ec));
  return unit;
}

Status write_file_atomic(const fs::path& given, std::string_view content, NewFileMode new_file) {
  return write_file_atomic(given, content,
                           existing_mode(write_target(given)).value_or(new_file.bits & 07777));
}

Status write_file_atomic(const fs::path& given, std::string_view content,
                         std::optional<unsigned> wanted_mode) {
  const fs::path path = write_target(given);
  std::optional<unsigned> mode =
      wanted_mode ? std::optional<unsigned>(*wanted_mode & 07777) : existing_mode(path);
  // Without a mode to keep, 0666 narrowed by the umask, as for any new file.
  return replace_whole(path, content, {.create_bits = mode.value_or(0666), .bits = mode});
}

Result<FileLock> lock_file(const fs::path& path) {
  auto fd = open_file(path, {.access = Access::ReadWrite,
                             .create = Create::IfMissing,
                             .follow_links = false,
                             .mode = 0600});
  if (!fd) return fd.take_error();
  if (auto locked = lock_exclusive(fd->get()); !locked) return locked.take_error();
  return FileLock(std::move(*fd));
}

Result<std::optional<FileLock>> lock_file_within(const fs::path& path,
                                                 std::chrono::milliseconds limit) {
  auto fd = open_file(path, {.access = Access::ReadWrite,
                             .create = Create::IfMissing,
                             .follow_links = false,
                             .mode = 0600});
  if (!fd) return fd.take_error();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto locked = try_lock_exclusive(fd->get());
    if (!locked) return locked.take_error();
    if (*locked) return std::optional<FileLock>(FileLock(std::move(*fd)));
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Result<std::optional<FileLock>> lock_existing_within(const fs::path& path,
                                                     std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto fd = open_file(path, {.nonblocking = true});
    if (!fd) return fd.take_error();
    auto locked = try_lock_exclusive(fd->get());
    if (!locked) return locked.take_error();
    if (*locked) {
      auto held = file_info(fd->get());
      if (!held) return held.take_error();
      if (auto now = file_info(path); now && now->same_file(*held)) {
        return std::optional<FileLock>(FileLock(std::move(*fd)));
      }
      continue;  // replaced meanwhile: the file at the path now is locked
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
      fd_(std::move(other.fd_)),
      lock_(std::move(other.lock_)) {
  other.temporary_.clear();
}

FileReplacement::~FileReplacement() {
  if (temporary_.empty()) return;
  fd_.reset();
  (void)remove_file(temporary_);
}

Result<FileReplacement> FileReplacement::create(const fs::path& given) {
  const fs::path path = write_target(given);
  const std::optional<unsigned> mode = existing_mode(path);
  return create(path, {.create_bits = mode.value_or(0666), .bits = mode});
}

namespace {

// The refusal of a write to a symbolic link that leads nowhere: the rename
// would put a file in the link's place, so the link is left as it is (cp
// refuses it too). A link that goes round in a loop gets the system's text.
std::optional<Error> broken_link(const fs::path& path) {
  auto entry = file_info(path, Links::Keep);
  if (!entry || entry->kind != FileKind::Link) return std::nullopt;
  auto target = file_info(path);
  if (target) return std::nullopt;
  if (target.error().code != ENOENT) return make_error(target.error().text());
  std::error_code ec;
  const fs::path points_to = fs::read_symlink(path, ec);
  return make_error("the link points to nothing: " + path.string() + " → " + points_to.string());
}

}  // namespace

Result<FileReplacement> FileReplacement::create(const fs::path& given, const NewFile& how) {
  if (auto refused = broken_link(given)) return *refused;
  FileReplacement replacement;
  replacement.path_ = write_target(given);
  // What is there must be a file: a named pipe or a device would be swapped
  // for one by the rename (a folder would only make it fail, later).
  if (auto there = file_info(replacement.path_); there && !there->is_regular()) {
    if (there->is_folder()) return make_error(os_error_message(EISDIR));
    return make_error(not_regular_text(there->kind) + ": " + replacement.path_.string());
  }
  auto temporary = create_temporary_beside(replacement.path_, how.create_bits);
  if (!temporary) return temporary.take_error();
  replacement.temporary_ = std::move(temporary->path);
  replacement.fd_ = std::move(temporary->fd);
  replacement.lock_ = std::move(temporary->lock);
  if (how.owner && ::fchown(replacement.fd_.get(), how.owner->user, how.owner->group) != 0) {
    return make_error(os_error_message(errno));
  }
  if (how.bits) {
    if (auto set = set_mode(replacement.fd_.get(), *how.bits); !set) return set.take_error();
  }
  return replacement;
}

Status FileReplacement::write(std::string_view bytes) {
  if (auto written = write_all(fd_.get(), bytes); !written) return written.take_error();
  return unit;
}

Status FileReplacement::write_at(std::string_view bytes, uint64_t offset) {
  if (auto written = write_all_at(fd_.get(), bytes, static_cast<int64_t>(offset)); !written) {
    return written.take_error();
  }
  return unit;
}

Status FileReplacement::commit() {
  if (auto placed = put_in_place(); !placed) return placed.take_error();
  return unit;
}

IoStatus FileReplacement::put_in_place() {
  if (auto closed = sync_and_close(fd_); !closed) return closed;
  if (auto renamed = rename_file(temporary_, path_); !renamed) return renamed;
  temporary_.clear();
  lock_.reset();
  return unit;
}

}  // namespace varnoke::base
