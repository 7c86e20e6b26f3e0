#include "base/file_io.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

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

fs::path temporary_sibling(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  std::string name(1, '.');
  name += path.filename().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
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

Status write_file_atomic(const fs::path& path, std::string_view content,
                         std::optional<unsigned> wanted_mode) {
  mode_t mode = 0666;  // narrowed by the umask, as for any new file
  bool keep_mode = false;
  struct stat existing {};
  if (wanted_mode) {
    mode = static_cast<mode_t>(*wanted_mode & 07777);
    keep_mode = true;
  } else if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
    keep_mode = true;
  }
  fs::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temporary = temporary_sibling(path);
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.valid() && errno != EEXIST) return make_error(os_error_message(errno));
  }
  if (!fd.valid()) return make_error(os_error_message(EEXIST));
  auto fail = [&](int error) -> Status {
    fd.reset();
    ::unlink(temporary.c_str());
    return make_error(os_error_message(error));
  };
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (int error = write_all_at(fd.get(), content, 0)) return fail(error);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int error = fd.close_now()) return fail(error);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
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

}  // namespace varnoke::base
