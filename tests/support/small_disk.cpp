/*
 * Mounts a tmpfs over a folder in the constructor and records the outcome, which decides whether
 * the destructor has anything to unmount.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace varnoke::test {

SmallDisk::SmallDisk(std::filesystem::path folder, const std::string& size)
    : folder_(std::move(folder)) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const std::string options = "size=" + size + ",mode=0755";
  mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) failure_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (mounted_) {
    // MNT_DETACH lets the unmount succeed even while files on it are still open.
    EXPECT_EQ(::umount2(folder_.c_str(), MNT_DETACH), 0);
  }
}

}  // namespace varnoke::test
