#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

// Installations are built in a staging folder beside the binaries tree and
// moved into place only when they are complete, so a failed or interrupted
// download leaves no half-filled version behind.
namespace varnoke::installer {

// A fresh private folder under <data>/binaries/.partial, removed with
// everything in it when the object goes (whatever was not moved out).
class StagingDir {
 public:
  static Result<StagingDir> create(const std::filesystem::path& data_dir, std::string_view label);
  ~StagingDir();
  StagingDir(StagingDir&& other) noexcept;
  StagingDir& operator=(StagingDir&&) = delete;
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace varnoke::installer
