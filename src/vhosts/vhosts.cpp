#include "vhosts/vhosts.h"

#include <filesystem>
#include <optional>
#include <unordered_set>

#include "base/file_io.h"
#include "base/log.h"
#include "base/utf8.h"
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

// A stored list that does not read back is renamed aside before it would be
// replaced, so the user's sites are never lost to a damaged file.
Status keep_unreadable_list(const fs::path& file) {
  auto bytes = base::read_file_bytes(file);
  if (!bytes || !bytes->has_value()) return unit;  // nothing there, or nothing readable to keep
  const std::string& text = **bytes;
  if (only_json_white_space(text)) return unit;
  if (base::is_valid_utf8(text) && vhosts_from_text(text)) return unit;
  auto aside = base::set_file_aside(file);
  if (!aside) return make_error(aside.error());
  log::line("DEBUG: unreadable " + file.filename().string() + " kept as " + aside->string());
  return unit;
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

  // The hosts file is read before anything is written: one that exists but
  // cannot be read must not be replaced by our block alone.
  const fs::path hosts = platform::hosts_file();
  auto hosts_bytes = base::read_file_bytes(hosts);
  if (!hosts_bytes) {
    return make_error("Không thể đọc file hosts (" + hosts.string() + "): " + hosts_bytes.error());
  }
  const std::optional<std::string>& old_hosts = *hosts_bytes;

  const fs::path list_file = data / kVhostsFileName;
  if (auto kept = keep_unreadable_list(list_file); !kept) return make_error(kept.error());
  if (auto written = base::write_file_atomic(list_file, vhosts_to_text(vhosts)); !written) {
    return make_error(written.error());
  }

  std::error_code ec;
  fs::create_directories(document_root, ec);  // a failure shows later, in Apache

  std::unordered_set<std::string> repaired;  // the first repair leaves nothing for a second one
  for (const Vhost& vhost : vhosts) {
    if (!vhost.active || !is_pinned(vhost)) continue;
    const std::string& version = *vhost.php_version;
    if (!repaired.insert(version).second) continue;
    if (repair_extension_dir(php_version_dir(data, version))) {
      log::line("🔧 Self-healing: extension_dir fixed to absolute path for PHP " + version);
    }
  }

  const std::string conf = render_vhosts_conf(vhosts, port, document_root, data);
  if (auto written = base::write_file_atomic(data / kVhostsConfFileName, conf); !written) {
    return make_error("Lỗi ghi Apache config: " + written.error());
  }

  std::vector<std::string> hostnames;
  for (const Vhost& vhost : vhosts) {
    if (vhost.active) hostnames.push_back(vhost.hostname);
  }
  const std::string new_hosts = rewrite_hosts_block(old_hosts.value_or(""), hostnames);
  if (auto written = base::write_foreign_file(hosts, new_hosts); !written) {
    return make_error(
        "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: " +
        written.error());
  }
  return std::string("Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.");
}

}  // namespace varnoke::vhosts
