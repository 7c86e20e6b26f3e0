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

// Where a move stopped: the target path (as the caller names the target
// folder) and the system's error number.
struct MoveFailure {
  std::filesystem::path target;
  int error = 0;
};

// Renames the folder `from` to `to` unless something already stands at
// `to`. True when moved, false when `to` exists.
Result<bool> move_folder_if_absent(const std::filesystem::path& from,
                                   const std::filesystem::path& to);

// Moves everything inside `from` into the existing folder `to`: files
// replace same-named files (or links), folders that `to` lacks move whole,
// folders it has are merged in turn, and whatever `to` holds besides stays.
// Every folder of `to` is opened without following links, so nothing is
// written through a link. `shown_to` names `to` in a failure.
std::optional<MoveFailure> merge_folder(const std::filesystem::path& from,
                                        const std::filesystem::path& to,
                                        const std::filesystem::path& shown_to);

}  // namespace varnoke::installer
