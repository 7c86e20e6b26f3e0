#include "base/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/file_io.h"

namespace varnoke::base {
namespace {

// What a file that is not a regular one is, in a few words.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

Status refuse_unless_regular(mode_t mode) {
  if (S_ISREG(mode)) return unit;
  return make_error(std::string("not a regular file (") + kind_of(mode) + ")");
}

}  // namespace

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  // Looked at first, so that a device is never even opened; then checked
  // again on what was opened, in case the path changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return make_error(os_error_message(errno));
  if (auto regular = refuse_unless_regular(st.st_mode); !regular) return regular.take_error();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return make_error(os_error_message(errno));
  if (::fstat(fd.get(), &st) != 0) return make_error(os_error_message(errno));
  if (auto regular = refuse_unless_regular(st.st_mode); !regular) return regular.take_error();
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return make_error(os_error_message(errno));
  }
  return fd;
}

}  // namespace varnoke::base
