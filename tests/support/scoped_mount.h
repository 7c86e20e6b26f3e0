#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace varnoke::test {

// A small file system of its own over a folder for the test's span
// ("tmpfs" with "size=64k" to fill a disk, "ramfs" for one that cannot
// reserve room past a file's end), or a file bound over another (bind()),
// taken away when it goes. Only root may mount: elsewhere mounted() is false
// and why_not() says why.
class ScopedMount {
 public:
  // The folder is made when missing.
  ScopedMount(const std::filesystem::path& folder, const char* type, const char* options = "")
      : ScopedMount(type, made(folder), type, 0, options) {}

  // `source` bound over `target`, as a container's hosts file is: it cannot
  // be renamed over.
  static ScopedMount bind(const std::filesystem::path& source,
                          const std::filesystem::path& target) {
    return ScopedMount(source.c_str(), target, nullptr, MS_BIND, nullptr);
  }

  ~ScopedMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  static const std::filesystem::path& made(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
  }
  ScopedMount(const char* source, const std::filesystem::path& target, const char* type,
              unsigned long flags, const char* options)
      : folder_(target) {
    mounted_ = ::mount(source, target.c_str(), type, flags, options) == 0;
    if (!mounted_)
      why_not_ =
          std::string("no ") + (type ? type : "bind mount") + " here: " + std::strerror(errno);
  }

  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace varnoke::test
