#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

// What is built or copied in a staging folder beside its place and moved in
// only when it is complete leaves nothing half-filled behind when it fails or
// is interrupted: downloaded versions, migrated MySQL data.
namespace varnoke::platform {

// A fresh private folder in `root` (made with its parents when missing), held
// locked while the object lives and removed with everything in it when it
// goes (whatever was not moved out). Creating one first removes the staging
// folders in `root` that no one holds locked any longer (left by a crash),
// and only those.
class StagingDir {
 public:
  // `before_hold`, when given, runs on each new folder between its making and
  // its lock: the moment at which another copy's sweep can still take it. It
  // is a test's seam, to force that race; the program passes none.
  static Result<StagingDir> create(
      const std::filesystem::path& root, std::string_view label,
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

}  // namespace varnoke::platform
