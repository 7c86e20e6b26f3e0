#include "vhosts/vhosts.h"

#include <filesystem>
#include <optional>
#include <unordered_set>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/utf8.h"
#include "php/php_cgi.h"
#include "platform/hosts_helper.h"
#include "platform/paths.h"
#include "vhosts/hosts_block.h"
#include "vhosts/vhosts_conf.h"

namespace fs = std::filesystem;

namespace varnoke::vhosts {
namespace {

// The lock file that serialises synchronisations, in the data folder.
constexpr const char* kSyncLockFileName = ".vhosts.lock";

bool only_json_white_space(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Whether a stored list no longer reads back (and must be kept aside before
// it is replaced, so the user's sites are never lost to a damaged file).
bool unreadable_list(const std::optional<std::string>& bytes) {
  if (!bytes || only_json_white_space(*bytes)) return false;
  return !base::is_valid_utf8(*bytes) || !vhosts_from_text(*bytes);
}

// One file of ours as it was before a synchronisation, so that a failed one
// puts it back.
struct Saved {
  fs::path file;
  std::optional<std::string> bytes;  // nothing: no file to read
  bool entry = false;                // something (a dangling link too) was there
  std::optional<fs::path> aside;     // where an unreadable list was kept aside

  static Result<Saved> of(const fs::path& file) {
    auto bytes = base::read_file_bytes(file);
    if (!bytes) return make_error(bytes.error());
    return Saved{file, std::move(bytes).value(), base::entry_exists(file), std::nullopt};
  }

  // Puts the file back as it was; answers whether that worked.
  bool restore() const {
    if (aside) return base::rename_file(*aside, file).ok();
    if (bytes) return base::write_file_atomic(file, *bytes).ok();
    if (entry) return true;  // a dangling link: a write through it failed
    std::error_code ec;
    fs::remove(file, ec);
    return !ec;
  }
};

// The error of a failed step, after the files written before it are put back.
Error undo(const std::vector<const Saved*>& written, std::string error) {
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    if (!(*it)->restore()) {
      error += " (không khôi phục được " + (*it)->file.filename().string() + ")";
    }
  }
  return make_error(std::move(error));
}

// Writes our block of the hosts file: ourselves when this user may, else
// through the administrator's helper when one is meant for the file.
Status write_hosts_block(const fs::path& hosts, const std::vector<std::string>& hostnames) {
  if (!platform::may_write_file(hosts)) {
    if (auto helper = platform::hosts_helper()) {
      return platform::run_hosts_helper(*helper, hostnames);
    }
  }
  return replace_hosts_block(hosts, hostnames);
}

}  // namespace

std::vector<Vhost> get_vhosts(base::Context& app) {
  auto data = app.data_dir();
  if (!data) return {};
  const fs::path file = *data / kVhostsFileName;
  std::error_code ec;
  if (!fs::exists(fs::status(file, ec)) || ec) return {};
  auto bytes = base::read_file_bytes(file);
  std::string text;
  if (bytes && bytes->has_value() && base::is_valid_utf8(**bytes)) text = std::move(**bytes);
  auto list = vhosts_from_text(text);
  if (!list) return {};
  return std::move(list).value();
}

Result<std::string> sync_vhosts(base::Context& app, const std::vector<Vhost>& vhosts, uint16_t port,
                                const std::string& document_root) {
  if (auto checked = check_vhost_input(vhosts, document_root); !checked) {
    return make_error(checked.error());
  }

  auto data_dir = app.data_dir();
  if (!data_dir) return data_dir.take_error();
  const fs::path data = *data_dir;
  // One synchronisation at a time over the three files, whichever process of
  // ours runs it: two read-change-write passes must not interleave.
  auto lock = base::lock_file(data / kSyncLockFileName);
  if (!lock) return lock.take_error();

  // Everything is read before anything is written: a hosts file that exists
  // but cannot be read must not be replaced by our block alone, and a failed
  // step puts back what the steps before it wrote, so a retry starts from
  // the same files.
  const fs::path hosts = platform::hosts_file();
  if (auto readable = base::read_file_bytes(hosts); !readable) {
    return make_error("Không thể đọc file hosts (" + hosts.string() + "): " + readable.error());
  }
  auto list = Saved::of(data / kVhostsFileName);
  if (!list) return list.take_error();
  auto conf = Saved::of(data / kVhostsConfFileName);
  if (!conf) return conf.take_error();

  std::vector<const Saved*> written;
  if (unreadable_list(list->bytes)) {
    auto aside = base::set_file_aside(list->file);
    if (!aside) return make_error(aside.error());
    log::line("DEBUG: unreadable " + list->file.filename().string() + " kept as " +
              aside->string());
    list->aside = *aside;
  }
  written.push_back(&*list);
  if (auto stored = base::write_file_atomic(list->file, vhosts_to_text(vhosts)); !stored) {
    return undo(written, stored.error());
  }

  std::error_code ec;
  fs::create_directories(document_root, ec);  // a failure shows later, in Apache

  std::unordered_set<std::string> repaired;  // the first repair leaves nothing for a second one
  for (const Vhost& vhost : vhosts) {
    if (!vhost.active || !is_pinned(vhost)) continue;
    const std::string& version = *vhost.php_version;
    if (!repaired.insert(version).second) continue;
    if (php::repair_extension_dir(php_version_dir(data, version))) {
      log::line("🔧 Self-healing: extension_dir fixed to absolute path for PHP " + version);
    }
  }

  written.push_back(&*conf);
  const std::string text = render_vhosts_conf(vhosts, port, document_root, data);
  if (auto stored = base::write_file_atomic(conf->file, text); !stored) {
    return undo(written, "Lỗi ghi Apache config: " + stored.error());
  }

  std::vector<std::string> hostnames;
  for (const Vhost& vhost : vhosts) {
    if (vhost.active) hostnames.push_back(vhost.hostname);
  }
  // Last, as the step most likely to fail, and the one that cannot be undone
  // exactly through the helper.
  if (auto stored = write_hosts_block(hosts, hostnames); !stored) {
    return undo(
        written,
        "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: " +
            stored.error());
  }
  return std::string("Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.");
}

}  // namespace varnoke::vhosts
