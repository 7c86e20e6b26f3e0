#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace varnoke::test {

// A small file system of its own over a folder for the test's span
// ("tmpfs" with "size=64k" to fill a disk, "ramfs" for one that cannot
// reserve room past a file's end), taken away when it goes. Only root may
// mount: elsewhere mounted() is false and why_not() says why.
class ScopedMount {
 public:
  ScopedMount(const std::filesystem::path& folder, const char* type, const char* options = "")
      : folder_(folder) {
    mounted_ = ::mount(type, folder.c_str(), type, 0, options) == 0;
    if (!mounted_) why_not_ = std::string("no ") + type + " here: " + std::strerror(errno);
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace varnoke::test
