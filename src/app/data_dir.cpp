#include "app/data_dir.h"

#include "base/file_io.h"
#include "base/file_read.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/fd_io.h"
#include "base/log.h"
#include "base/utf8.h"
#include "manifest/identity.h"
#include "platform/paths.h"
#include "platform/tree_copy.h"

namespace fs = std::filesystem;

namespace varnoke::app {
namespace {

// How many starts try to carry an item over, and where they are counted.
constexpr int kMigrationAttempts = 3;
constexpr const char* kMigrationAttemptsFile = ".migration-attempts";

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Copies one file to `to` through a staging name beside it.
bool copy_file_whole(const fs::path& from, const fs::path& to) {
  fs::path staging = to;
  staging += ".migrating";
  remove_quietly(staging);
  std::error_code ec;
  fs::copy_file(from, staging, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(staging, to, ec);
  if (ec) {
    remove_quietly(staging);
    return false;
  }
  return true;
}

// Moves a folder into place: a rename within one file system, otherwise a
// copy into a staging folder that is renamed into place once complete.
bool move_dir_whole(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  std::string staging_name = ".";
  staging_name += to.filename().string();
  staging_name += ".migrating";
  fs::path staging = to.parent_path() / staging_name;
  remove_quietly(staging);
  if (!copy_dir_all(from, staging).ok()) {
    remove_quietly(staging);
    return false;
  }
  fs::rename(staging, to, ec);
  if (ec) {
    remove_quietly(staging);
    return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> app_data_dir_path() {
  auto home = platform::user_data_home();
  if (!home) return std::nullopt;
  return *home / manifest::kIdentifier;
}

Result<fs::path> ensure_app_data_dir() {
  auto dir = app_data_dir_path();
  if (!dir) return make_error(kNoDataDirText);
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) {
    fs::create_directories(*dir, ec);
    // The folder works without it: the log says so and the caller goes on
    // (the secrets' files keep their own mode 0600).
    if (!ec) {
      auto folder = base::open_file(*dir, {.folder = true});
      base::IoStatus made_private =
          folder ? base::set_mode(folder->get(), 0700) : base::IoStatus(std::move(folder).error());
      if (!made_private) {
        log::line("WARNING: the data folder " + base::utf8_lossy(dir->string()) +
                  " could not be made private (mode 0700): " + made_private.error().text());
      }
    }
  }
  return *dir;
}

Status copy_dir_all(const fs::path& from, const fs::path& to) {
  const platform::TreeCopy copied = platform::copy_tree(
      from, to,
      {.links = platform::LinkRule::KeepOthersAsLinks, .special = platform::SpecialRule::Fail});
  if (!copied.links.empty()) {
    std::string names;
    for (const fs::path& link : copied.links) {
      names += (names.empty() ? "" : ", ") + base::utf8_lossy(link.string());
    }
    log::line("Migration: kept as links, not copied (they point out of " +
              base::utf8_lossy(from.string()) + ", to nothing, or back up): " + names);
  }
  if (copied.failure) {
    return make_error(base::utf8_lossy(copied.failure->from.string()) + ": " +
                      base::os_error_message(copied.failure->error));
  }
  return unit;
}

void migrate_legacy_data(const base::Context& app) {
  auto resolved = app.ensure_data_dir();
  if (!resolved) return;
  const fs::path data = *resolved;
  const fs::path marker = data / ".migrated";
  if (base::entry_exists(marker)) return;
  const auto& install = app.install_dir();
  if (!install) return;
  const fs::path old_data = *install / "data";

  std::vector<std::string> left_behind;
  for (const char* name : {"vhosts.json", "servers.json"}) {
    if (base::entry_exists(old_data / name) && !base::entry_exists(data / name) &&
        !copy_file_whole(old_data / name, data / name)) {
      left_behind.emplace_back(name);
    }
  }
  if (base::entry_exists(old_data / "mysql_data") && !base::entry_exists(data / "mysql_data") &&
      !move_dir_whole(old_data / "mysql_data", data / "mysql_data")) {
    left_behind.emplace_back("mysql_data");
  }

  // An item that cannot be carried over is tried again at the next starts,
  // a few times; then it stays where it is (nothing is lost) and the
  // migration is over.
  const fs::path attempts_file = data / kMigrationAttemptsFile;
  if (!left_behind.empty()) {
    int attempts = 0;
    if (auto counted = base::read_file_bytes(attempts_file); counted && *counted) {
      std::istringstream(**counted) >> attempts;
    }
    ++attempts;
    if (attempts < kMigrationAttempts) {
      (void)base::write_file_atomic(attempts_file, std::to_string(attempts));
      return;
    }
    std::string items;
    for (const auto& item : left_behind) items += (items.empty() ? "" : ", ") + item;
    log::line("Migration: after " + std::to_string(attempts) + " attempts these items stay in " +
              old_data.string() + ": " + items);
  }
  std::error_code ec;
  fs::remove(attempts_file, ec);
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << "migrated";
}

}  // namespace varnoke::app
