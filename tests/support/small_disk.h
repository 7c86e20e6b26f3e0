#pragma once

#include <filesystem>
#include <string>

namespace varnoke::test {

// A small tmpfs of its own mounted on a folder (made when missing) for the
// object's life, to show what a full disk does. Only root may mount one: `mounted()`
// says whether it is there (a test skips without it).
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path folder, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why it could not be mounted.
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string failure_;
};

}  // namespace varnoke::test
