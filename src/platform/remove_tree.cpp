/*
 * Deletes a directory entry and, when it is a folder, everything below it, depth first.
 * remove_tree opens the parent folder and passes the last path component to remove_at, which
 * recurses with the folder's own descriptor as the parent of its children. A failing errno travels
 * up the recursion unchanged and becomes text at the top.
 */
#include "platform/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "platform/process.h"

namespace varnoke::platform {
namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes the entry `name` of the folder open as `parent`. Answers 0 or an errno.
int remove_at(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Not a folder (a file, a link to anything): remove the entry itself.
    if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
    return errno;
  }
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(fd));
  if (!dir) {
    // A failed fdopendir leaves `fd` with us to close; errno is saved first because close may
    // overwrite it.
    int error = errno;
    ::close(fd);
    return error;
  }
  while (true) {
    // readdir returns null both at the end and on failure; clearing errno first tells them apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return errno;
      break;
    }
    std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    if (int error = remove_at(::dirfd(dir.get()), entry->d_name); error != 0) return error;
  }
  dir.reset();
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

Status remove_tree(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  base::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return make_error(base::os_error_message(errno));
  int error = remove_at(parent_fd.get(), path.filename().c_str());
  if (error != 0) return make_error(base::os_error_message(error));
  return unit;
}

}  // namespace varnoke::platform
