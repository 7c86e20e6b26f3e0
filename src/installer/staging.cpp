/*
 * Makes a staging folder below the data folder and removes it when its owner goes.
 * StagingDir::create first clears what ended processes left, then makes the new folder; the
 * process id at the start of its name is what a later run reads back in remove_abandoned. Failures
 * to remove a folder are logged and stop nothing.
 */
#include "installer/staging.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/log.h"
#include "platform/process.h"
#include "platform/remove_tree.h"

namespace fs = std::filesystem;

namespace varnoke::installer {
namespace {

constexpr const char* kStagingFolder = "binaries/.partial";

// Staging folders are named "<pid>-<label>-XXXXXX"; those of a process that
// is gone were left by a crash and are removed.
void remove_abandoned(const fs::path& root) {
  auto owner_of = [](std::string_view name) -> std::optional<long> {
    const size_t dash = name.find('-');
    // "4711-php-Ab12Cd" gives 4711. Only digits may stand before the first dash, so "12a-x" and
    // "-x" have no owner.
    if (dash == 0 || dash == std::string_view::npos) return std::nullopt;
    if (name.find_first_not_of("0123456789") != dash) return std::nullopt;
    const long pid = std::strtol(std::string(name.substr(0, dash)).c_str(), nullptr, 10);
    if (pid <= 0) return std::nullopt;
    return pid;
  };
  for (const fs::path& abandoned : platform::leftovers_of_ended_processes(root, owner_of)) {
    if (auto removed = platform::remove_tree(abandoned); !removed) {
      log::line("DEBUG: could not remove the abandoned staging folder " + abandoned.string() +
                ": " + removed.error());
    }
  }
}

}  // namespace

Result<StagingDir> StagingDir::create(const fs::path& data_dir, std::string_view label) {
  const fs::path root = data_dir / kStagingFolder;
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return make_error(base::os_error_message(ec));
  remove_abandoned(root);
  // The label comes after the first dash, so it may hold dashes itself.
  auto made =
      base::make_private_folder(root, std::to_string(::getpid()) + "-" + std::string(label) + "-");
  if (!made) return made.take_error();
  return StagingDir(std::move(*made));
}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  if (auto removed = platform::remove_tree(path_); !removed) {
    log::line("DEBUG: could not remove the staging folder " + path_.string() + ": " +
              removed.error());
  }
}

StagingDir::StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path is valid but not surely empty; uncleared, both destructors could remove the
  // same folder.
  other.path_.clear();
}

}  // namespace varnoke::installer
