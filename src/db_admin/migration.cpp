#include "db_admin/migration.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "db_admin/mysql_access.h"
#include "db_admin/password_reset.h"
#include "db_servers/installed_versions.h"
#include "db_servers/mysql_service.h"
#include "db_servers/version_names.h"
#include "platform/constants.h"
#include "platform/folder_move.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "platform/staging_dir.h"
#include "platform/tree_copy.h"

namespace fs = std::filesystem;

namespace varnoke::db_admin {
namespace {

const char* const kNoAppDataDir = "Cannot resolve app_data_dir";
const char* const kServerRuns =
    "MySQL của Varnoke đang chạy trên thư mục dữ liệu này. Vui lòng dừng MySQL trước khi "
    "nhân bản.";

// The text after the last dot, in lower case; none for a name whose only dot
// is its first character.
std::string extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return base::lower_ascii(name.substr(dot + 1));
}

// One walk over a source tree: a copy, or (`copying` false) a check that
// every folder lists and every file opens, with nothing written. A link is
// taken as what it points to when that lies inside the source; any other
// link (pointing outside, dangling, or back into a folder being walked) is
// left out and named in the answer. A failure names the target as `shown_to`
// (where a staged copy is going) in place of `to`.
Result<std::vector<std::string>> walk_source(const fs::path& from, const fs::path& to, bool copying,
                                             const fs::path& shown_to) {
  const platform::TreeCopy walked =
      platform::copy_tree(from, to,
                          {.links = platform::LinkRule::LeaveOthersOut,
                           .special = platform::SpecialRule::LeaveOut,
                           .check_only = !copying});
  for (const fs::path& entry : walked.left_out) {
    log::line("DEBUG: migration leaves out " + base::utf8_lossy(entry.string()) +
              " (not a regular file, folder or link)");
  }
  if (const auto& failed = walked.failure) {
    const std::string cause = base::os_error_message(failed->error);
    fs::path failed_to = failed->to;
    if (const fs::path inner = failed_to.lexically_relative(to);
        !inner.empty() && *inner.begin() != "..") {
      failed_to = inner == "." ? shown_to : shown_to / inner;
    }
    switch (failed->step) {
      case platform::TreeCopyFailure::Step::MakeFolder:
        return make_error("Không thể tạo thư mục " + failed_to.string() + ": " + cause);
      case platform::TreeCopyFailure::Step::CopyFile:
      case platform::TreeCopyFailure::Step::MakeLink:
        return make_error("Không thể copy file " + failed->from.string() + " sang " +
                          failed_to.string() + ": " + cause);
      case platform::TreeCopyFailure::Step::Read:
        return make_error("Không thể đọc " + failed->from.string() + ": " + cause);
    }
  }
  std::vector<std::string> skipped;
  for (const fs::path& link : walked.links) skipped.push_back(base::utf8_lossy(link.string()));
  return skipped;
}

// What an answer adds when links were left out.
std::string skipped_note(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return {};
  std::string note =
      " Các liên kết sau trỏ ra ngoài thư mục nguồn hoặc không tồn tại nên không được sao chép: ";
  for (size_t i = 0; i < skipped.size(); ++i) {
    if (i > 0) note += ", ";
    note += skipped[i];
  }
  return note + ".";
}

// Whether the version's server is MariaDB (its folder holds MariaDB's
// initialiser), whose own data folders clone onto it.
bool is_mariadb_version(const base::Context& app, const fs::path& data,
                        const std::string& version) {
  std::vector<fs::path> roots{data};
  if (app.install_dir()) roots.push_back(*app.install_dir());
  return db_servers::find_version_base(roots, db_servers::kMysqlVersionsFolder, version,
                                       fs::path("bin") / platform::kMariadbInstallDb)
      .has_value();
}

bool has_aria_engine_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string name = base::lower_ascii(it->path().filename().string());
    if (name.ends_with(".mad") || name.ends_with(".mai")) return true;
  }
  return false;
}

bool is_mariadb_data(const fs::path& source) {
  return base::entry_exists(source / "aria_log_control") ||
         base::entry_exists(source / "ib_logfile0-ibdata1.zip") ||
         has_aria_engine_files(source / "mysql");
}

// Whether `inner` is `outer` or lies inside it (both resolved).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  return platform::path_is_under(a, b);
}

// Removes a staging root once it is empty (a staging folder still held
// elsewhere keeps it).
struct RemoveWhenEmpty {
  fs::path folder;
  ~RemoveWhenEmpty() {
    std::error_code ec;
    fs::remove(folder, ec);
  }
};

// Moves a staged database into the data folder: whole when the data folder
// has none of its name, else merged into it (all or nothing).
Status move_into_place(const fs::path& staged, const fs::path& destination) {
  auto moved = platform::move_folder_if_absent(staged, destination);
  if (!moved) {
    return make_error("Không thể chuyển vào " + destination.string() + ": " + moved.error());
  }
  if (*moved) return unit;
  if (auto failed = platform::merge_folder(staged, destination, destination)) {
    return make_error("Không thể chuyển vào " + failed->target.string() + ": " +
                      base::os_error_message(failed->error));
  }
  return unit;
}

}  // namespace

Result<std::vector<std::string>> copy_dir_recursive(const fs::path& from, const fs::path& to) {
  return walk_source(from, to, true, to);
}

Result<Json> list_external_databases(const std::string& path) {
  const fs::path root(path);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return make_error("Đường dẫn không tồn tại hoặc không phải là thư mục");
  }
  const bool shared = base::exists(root / "ibdata1");
  fs::directory_iterator it(root, ec);
  if (ec) return make_error(base::os_error_message(ec));
  static const char* const kSkipped[] = {
      "sys", "test", "mysql", "phpmyadmin", "information_schema", "performance_schema"};
  Json list = Json::array();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!fs::is_directory(it->path(), type_ec)) continue;
    const std::string name = it->path().filename().string();
    const std::string lower = base::lower_ascii(name);
    if (std::any_of(std::begin(kSkipped), std::end(kSkipped),
                    [&](const char* s) { return lower == s; })) {
      continue;
    }
    fs::directory_iterator inner(it->path(), type_ec);
    if (type_ec) continue;
    uint64_t bytes = 0, files = 0;
    bool standalone = false, table_data = false;
    for (const fs::directory_iterator inner_end; inner != inner_end; inner.increment(type_ec)) {
      if (type_ec) break;
      std::error_code entry_ec;
      const auto status = inner->symlink_status(entry_ec);
      if (entry_ec) continue;
      if (fs::is_regular_file(status)) {
        const auto size = inner->file_size(entry_ec);
        if (!entry_ec) bytes += size;
        ++files;
      }
      const std::string extension = extension_of(inner->path().filename().string());
      if (extension == "ibd" || extension == "myd" || extension == "myi" || extension == "sdi") {
        standalone = true;
      }
      if (extension == "frm" || extension == "opt" || extension == "sdi") table_data = true;
    }
    if (!standalone && !table_data) continue;
    Json db = Json::object();
    db["name"] = base::utf8_lossy(name);
    db["path"] = base::utf8_lossy((root / name).string());
    db["size_mb"] = bytes / 1048576;
    db["db_type"] = standalone ? "Standalone" : "Shared";
    db["file_count"] = files;
    list.push_back(std::move(db));
  }
  return Json::array({std::move(list), shared});
}

Result<std::string> migrate_mysql_databases(base::Context& app, const std::string& source_path,
                                            const std::vector<std::string>& db_names,
                                            const std::optional<std::string>& version) {
  auto data = app.app_data_dir();
  if (!data) return make_error(kNoAppDataDir);
  fs::path target = *data / "mysql_data";
  if (version) {
    if (!base::is_plain_version_name(*version)) return db_servers::invalid_version_error(*version);
    target = db_servers::mysql_data_dir(*data, *version);
  }
  std::error_code ec;
  if (!fs::is_directory(target, ec)) {
    return make_error("Không tìm thấy thư mục dữ liệu MySQL của Varnoke");
  }
  // Files changed under a running server are lost or break its tables.
  if (running_mysql_on(app, target)) return make_error(kServerRuns);
  // A database lands whole or not at all: it is copied beside the others
  // under a name MySQL does not list, then moved into place.
  const fs::path staging_root = platform::layout::database_staging_dir(target);
  const RemoveWhenEmpty staging_root_goes{staging_root};
  size_t copied = 0;
  std::vector<std::string> skipped;
  for (const std::string& name : db_names) {
    if (!base::is_plain_version_name(name)) continue;
    const fs::path source = fs::path(source_path) / name;
    const fs::path destination = target / name;
    if (!fs::is_directory(source, ec)) continue;
    if (lies_within(destination, source) || lies_within(source, destination)) {
      return make_error("Lỗi copy " + name + ": thư mục nguồn và thư mục đích trùng nhau");
    }
    auto listed = base::folder_names(source).to_result();
    if (!listed) {
      return make_error("Không thể đọc thư mục nguồn " + name + ": " + listed.error() +
                        ". Có thể do phân quyền (Root/Sudo).");
    }
    // A source that does not read throughout stops before anything is written.
    if (auto readable = walk_source(source, destination, false, destination); !readable) {
      return make_error("Lỗi copy " + name + ": " + readable.error());
    }
    auto staging = platform::StagingDir::create(staging_root, "db");
    if (!staging) {
      return make_error("Lỗi copy " + name + ": Không thể tạo thư mục " + staging_root.string() +
                        ": " + staging.error());
    }
    const fs::path staged = staging->path() / name;
    auto done = walk_source(source, staged, true, destination);
    if (!done) return make_error("Lỗi copy " + name + ": " + done.error());
    if (running_mysql_on(app, target)) return make_error(kServerRuns);
    if (auto placed = move_into_place(staged, destination); !placed) {
      return make_error("Lỗi copy " + name + ": " + placed.error());
    }
    skipped.insert(skipped.end(), done->begin(), done->end());
    ++copied;
  }
  return "Đã di chuyển thành công " + std::to_string(copied) +
         " database. Vui lòng khởi động lại MySQL để áp dụng." + skipped_note(skipped);
}

Result<std::string> migrate_full_mysql_instance(base::Context& app, const std::string& source_path,
                                                const std::string& version) {
  if (!base::is_plain_version_name(version)) return db_servers::invalid_version_error(version);
  auto data = app.app_data_dir();
  if (!data) return make_error(kNoAppDataDir);
  const fs::path target = db_servers::mysql_data_dir(*data, version);
  const fs::path source(source_path);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return make_error("Thư mục nguồn không hợp lệ");
  if (!is_mariadb_version(app, *data, version) && is_mariadb_data(source)) {
    return make_error(
        "Pha\u0301t hiện dữ liệu nguồn là MariaDB (thường có trong XAMPP bản mới). MariaDB không "
        "thể 'nhân bản thô' sang MySQL 5.7 của Varnoke do khác biệt cấu trúc hệ thống. Vui lòng "
        "sử dụng tính năng Export SQL từ app cũ và Import vào Varnoke.");
  }
  if (lies_within(source, target) || lies_within(target, source)) {
    return make_error("Thư mục nguồn không hợp lệ: trùng với thư mục dữ liệu của Varnoke");
  }
  if (running_mysql_on(app, target)) return make_error(kServerRuns);

  // What the reset after the clone needs, and a source that reads
  // throughout, are checked before the user's data folder is moved.
  if (auto resettable = reset_server_base(app, version); !resettable) {
    return resettable.take_error();
  }
  if (auto readable = walk_source(source, target, false, target); !readable) {
    return make_error("Lỗi clone: " + readable.error());
  }

  // The copy is made beside the data folder and takes its place only when it
  // is whole: a copy that fails leaves the data folder as it was.
  const fs::path staging_root = platform::layout::data_folder_staging_dir(*data);
  const RemoveWhenEmpty staging_root_goes{staging_root};
  auto staging = platform::StagingDir::create(staging_root, target.filename().string());
  if (!staging) return make_error("Không thể tạo lại thư mục dữ liệu: " + staging.error());
  const fs::path staged = staging->path() / target.filename();
  auto copied = walk_source(source, staged, true, target);
  if (!copied) return make_error("Lỗi clone: " + copied.error());
  if (running_mysql_on(app, target)) return make_error(kServerRuns);

  std::optional<fs::path> backup;
  if (base::entry_exists(target)) {
    const std::time_t now = std::time(nullptr);
    const std::string stamp = std::to_string(now < 0 ? 0 : now);
    backup = *data / ("mysql_data_bak_" + stamp);
    for (int n = 1; base::entry_exists(*backup); ++n) {
      backup = *data / ("mysql_data_bak_" + stamp + "_" + std::to_string(n));
    }
    fs::rename(target, *backup, ec);
    if (ec) {
      return make_error("Không thể sao lưu thư mục dữ liệu cũ: " + base::os_error_message(ec));
    }
    log::line("DEBUG: old MySQL data folder kept as " + backup->string());
  }
  auto moved = platform::move_folder_if_absent(staged, target);
  if (!moved || !*moved) {
    // The old folder goes back; the copy goes with the staging folder.
    const std::string cause = !moved ? moved.error() : base::os_error_message(EEXIST);
    if (backup) {
      auto back = platform::move_folder_if_absent(*backup, target);
      if (!back || !*back) {
        log::line("DEBUG: could not put the old MySQL data folder back from " + backup->string());
      }
    }
    return make_error("Lỗi clone: Không thể chuyển vào " + target.string() + ": " + cause);
  }
  auto reset = reset_mysql_root_password(app, version, "", target);
  if (!reset) {
    return make_error("Nhân bản dữ liệu thành công nhưng không thể reset mật khẩu Root về TRỐNG: " +
                      reset.error() + skipped_note(*copied));
  }
  return "Nhân bản dữ liệu thành công! Mật khẩu Root đã được cưỡng chế Reset về TRỐNG theo yêu "
         "cầu. Vui lòng khởi động lại MySQL để bắt đầu sử dụng." +
         skipped_note(*copied);
}

}  // namespace varnoke::db_admin
