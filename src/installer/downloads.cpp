/*
 * Installs server and PHP versions into the data folder. A download checks the version name, takes
 * the lock for that version, returns early if it is already there, and otherwise fetches and
 * unpacks the archive in a staging folder. Only a finished tree is moved to its final place, so a
 * failed download or unpacking leaves no half-filled version behind. MySQL and PostgreSQL share
 * one routine driven by a small description; PHP has its own, because it also delivers Apache
 * modules to a folder shared by its versions.
 */
#include "installer/downloads.h"

#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/version_name.h"
#include "db_servers/version_names.h"
#include "installer/php_install.h"
#include "installer/version_archive.h"
#include "platform/constants.h"
#include "platform/executable.h"
#include "platform/folder_move.h"
#include "platform/layout.h"
#include "platform/staging_dir.h"

namespace fs = std::filesystem;

namespace varnoke::installer {
namespace {

struct ServerKind {
  const char* kind;     // the progress events' kind
  const char* folder;   // the kind folder in the data folder
  const char* program;  // bin/<program> marks a complete version
  // Its {} takes the version.
  const char* success;
};

constexpr ServerKind kMysql{"mysql", platform::layout::kMysqlVersions, platform::kMysqldProgram,
                            "Tải MySQL {} thành công!"};
constexpr ServerKind kPostgresql{"postgresql", platform::layout::kPostgresqlVersions,
                                 platform::kPostgresProgram, "Tải PostgreSQL {} thành công!"};

// The callback holds app by reference and must not outlive it; kind and version are its own
// copies. An unknown total is sent as null, so that it differs from a length of 0.
ProgressFn progress_events(base::Context& app, std::string kind, std::string version) {
  return [&app, kind = std::move(kind), version = std::move(version)](
             uint64_t received, std::optional<uint64_t> total) {
    Json payload = Json::object();
    payload["kind"] = kind;
    payload["version"] = version;
    payload["received"] = received;
    payload["total"] = total ? Json(*total) : Json(nullptr);
    app.emit(kProgressEvent, payload);
  };
}

// An existing folder is no failure. The failure text is a template whose {} takes the system's
// message.
Status make_folder(const fs::path& dir, const char* failure) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(fill(failure, {base::os_error_message(ec)}));
  return unit;
}

Result<std::string> download_server(base::Context& app, InstallLocks& locks, const ServerKind& kind,
                                    const std::string& version, const std::string& url) {
  // The version becomes a folder name and part of the lock key, so it is checked before a path is
  // built from it.
  if (!base::is_plain_version_name(version)) return db_servers::invalid_version_error(version);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path kind_dir = *data / kind.folder;
  const fs::path version_dir = kind_dir / version;

  // The kind is part of the key, as in "mysql/8.0.36", so equal version numbers of different
  // servers do not wait for each other. The pointer is declared before the guard and thus
  // destroyed after it, which keeps the mutex alive until it is unlocked.
  auto held = locks.lock_for(std::string(kind.kind) + "/" + version);
  std::lock_guard lock(*held);
  // Looked at under the lock, so a caller that waited for the same version finds the finished one.
  // A folder without its program does not count as installed and is completed further down.
  if (is_version_installed(version_dir, fs::path("bin") / kind.program))
    return std::string(kAlreadyInstalled);

  auto staging = platform::StagingDir::create(platform::layout::download_staging_dir(*data),
                                              std::string(kind.kind) + "-" + version);
  if (!staging) return make_error("Lỗi tạo thư mục: " + staging.error());
  // The version gets a subfolder of its own, which can be moved out while the staging folder
  // itself remains.
  const fs::path stage = staging->path() / "version";
  if (auto made = make_folder(stage, "Lỗi tạo thư mục: {}"); !made) return made.take_error();

  auto archive = fetch_version_archive(url, "Server trả về lỗi: {} tại {}",
                                       progress_events(app, kind.kind, version));
  if (!archive) return archive.take_error();
  auto unpacked = unpack_version_archive(*archive, stage, version_dir);
  if (!unpacked) return unpacked.take_error();
  // A version whose server cannot start is no download: it stays in staging.
  const fs::path program = fs::path("bin") / kind.program;
  if (auto runs = platform::check_runnable(stage / program); !runs) {
    // The message names the final path, since the staging path is only temporary.
    const std::string shown = (version_dir / program).string();
    if (!base::exists(stage / program)) {  // a link to nothing counts as missing
      return make_error(fill("Bản tải về không có chương trình {}", {shown}));
    }
    return make_error(
        fill("Chương trình {} trong bản tải về không chạy được: {}", {shown, runs.error()}));
  }

  if (auto made = make_folder(kind_dir, "Lỗi tạo thư mục: {}"); !made) return made.take_error();
  // Three results: an error, true when the folder was moved, and false when version_dir already
  // existed.
  auto moved = platform::move_folder_if_absent(stage, version_dir);
  if (!moved) return make_error("Lỗi tạo thư mục: " + moved.error());
  if (!*moved) {
    // An incomplete version folder: the archive's files replace theirs, the
    // others stay.
    if (auto failed = platform::merge_folder(stage, version_dir, version_dir)) {
      return make_error(fill("Lỗi tạo file {}: {}",
                             {failed->target.string(), base::os_error_message(failed->error)}));
    }
  }
  return fill(kind.success, {version}) + unsafe_entries_note(*unpacked);
}

}  // namespace

// The map holds only weak pointers, so a lock lives as long as some caller keeps the returned
// pointer. Callers must keep it for as long as they hold the mutex.
std::shared_ptr<std::mutex> InstallLocks::lock_for(const std::string& key) {
  std::lock_guard guard(mutex_);
  // Entries nobody holds are swept out on each call, so the map does not grow with every version
  // ever requested.
  for (auto it = locks_.begin(); it != locks_.end();) {
    it = it->second.expired() ? locks_.erase(it) : std::next(it);
  }
  std::weak_ptr<std::mutex>& slot = locks_[key];
  // A new slot and an expired one both give null here, so one path creates the mutex for either.
  // Under the guard, two callers cannot create different mutexes for one key.
  std::shared_ptr<std::mutex> lock = slot.lock();
  if (!lock) slot = lock = std::make_shared<std::mutex>();
  return lock;
}

Result<std::string> download_mysql_version(base::Context& app, InstallLocks& locks,
                                           const std::string& version, const std::string& url) {
  return download_server(app, locks, kMysql, version, url);
}

Result<std::string> download_postgresql_version(base::Context& app, InstallLocks& locks,
                                                const std::string& version,
                                                const std::string& url) {
  return download_server(app, locks, kPostgresql, version, url);
}

// Unlike the servers, the address is built from the update service's base address, and two trees
// are staged: the version and its Apache modules.
Result<std::string> download_php_version(base::Context& app, InstallLocks& locks,
                                         const std::string& version) {
  if (!base::is_plain_version_name(version)) return db_servers::invalid_version_error(version);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path version_dir = platform::layout::php_version_dir(*data, version);
  const fs::path modules_dir = platform::layout::apache_modules_dir(*data);
  const std::string url =
      fill("{}/php/{}/{}.zip", {app.update_url(), platform::kPhpArchiveWord, version});

  auto held = locks.lock_for("php/" + version);
  std::lock_guard lock(*held);
  // Anything at this path counts as installed, whatever it contains; the servers look for their
  // program instead.
  if (base::entry_exists(version_dir)) return std::string(kAlreadyInstalled);

  auto staging =
      platform::StagingDir::create(platform::layout::download_staging_dir(*data), "php-" + version);
  if (!staging) return make_error("Lỗi tạo thư mục PHP: " + staging.error());
  // The first two paths are in staging and are filled by the unpacking; the last two are the final
  // places.
  const PhpTargets targets{staging->path() / "version", staging->path() / "modules", version_dir,
                           modules_dir};
  for (const fs::path& dir : {targets.version_dir, targets.modules_dir}) {
    if (auto made = make_folder(dir, "Lỗi tạo thư mục PHP: {}"); !made) return made.take_error();
  }
  // Made before the download, so a modules folder that cannot be created is reported without
  // fetching anything.
  if (auto made = make_folder(modules_dir, "Lỗi tạo thư mục Apache Modules: {}"); !made) {
    return made.take_error();
  }

  auto archive = fetch_version_archive(
      url, "Server trả về lỗi: {} (Không tìm thấy bản PHP này tại đường dẫn {})",
      progress_events(app, "php", version));
  if (!archive) return archive.take_error();
  auto unpacked = unpack_php_archive(*archive, version, targets);
  if (!unpacked) return unpacked.take_error();
  // A php.ini that cannot be written is logged; PHP runs without it.
  prepare_php_ini(targets.version_dir, version_dir);

  if (auto made = make_folder(version_dir.parent_path(), "Lỗi tạo thư mục PHP: {}"); !made) {
    return made.take_error();
  }
  // The version folder first: a version that came in meanwhile keeps its
  // modules, and only a version now in place gets them.
  auto moved = platform::move_folder_if_absent(targets.version_dir, version_dir);
  if (!moved) return make_error("Lỗi tạo thư mục PHP: " + moved.error());
  // The lock covers only callers in this process, so the folder can still have appeared since the
  // check above; what was staged is then dropped.
  if (!*moved) return std::string(kAlreadyInstalled);
  if (auto failed = platform::merge_folder(targets.modules_dir, modules_dir, modules_dir)) {
    // Without its modules the version is not installed: the merge has taken
    // back the modules it moved, and the folder goes back to staging, which
    // removes it.
    if (auto back = platform::move_folder_if_absent(version_dir, targets.version_dir);
        !back || !*back) {
      // Only logged: the caller gets the merge error below whether or not the folder could be
      // taken back.
      log::line("DEBUG: could not take back the PHP folder " + version_dir.string());
    }
    return make_error(fill("Lỗi tạo file module {}: {}",
                           {failed->target.string(), base::os_error_message(failed->error)}));
  }
  return fill("Đã cài đặt thành công PHP {}!", {version}) + unsafe_entries_note(*unpacked);
}

}  // namespace varnoke::installer
