#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

// Installations are built in a staging folder beside the binaries tree and
// moved into place only when they are complete, so a failed or interrupted
// download leaves no half-filled version behind.
namespace varnoke::installer {

// A fresh private folder under <data>/binaries/.partial, held locked while
// the object lives and removed with everything in it when it goes (whatever
// was not moved out). Creating one first removes the staging folders that no
// one holds locked any longer (left by a crash), and only those.
class StagingDir {
 public:
  // `before_hold`, when given, runs on each new folder between its making and
  // its lock: the moment at which another copy's sweep can still take it. It
  // is a test's seam, to force that race; the program passes none.
  static Result<StagingDir> create(
      const std::filesystem::path& data_dir, std::string_view label,
      const std::function<void(const std::filesystem::path&)>& before_hold = {});
  ~StagingDir();
  StagingDir(StagingDir&& other) noexcept;
  StagingDir& operator=(StagingDir&&) = delete;
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  StagingDir(std::filesystem::path path, base::UniqueFd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  base::UniqueFd lock_;  // holds the folder's lock until it has been removed
};

}  // namespace varnoke::installer
