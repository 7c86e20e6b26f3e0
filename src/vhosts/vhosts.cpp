#include "vhosts/vhosts.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/file_read.h"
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

// The lock file that serialises synchronisations, in the data folder, and
// how long a sync waits for another one (which may be waiting at the
// administrator's password prompt) before it gives up.
constexpr const char* kSyncLockFileName = ".vhosts.lock";
constexpr std::chrono::seconds kSyncLockWait{10};
constexpr const char* kSyncBusy =
    "Một bản Varnoke khác (hoặc một cửa sổ khác) đang lưu danh sách vhost, có thể đang chờ nhập "
    "mật khẩu quản trị để sửa file hosts. Vui lòng thử lại sau khi việc đó xong.";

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

// The error of a failed step, after the files changed before it are put
// back (a write that failed changed nothing: each is atomic).
Error undo(const std::vector<const Saved*>& written, std::string error) {
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    if (!(*it)->restore()) {
      error += " (không khôi phục được " + (*it)->file.filename().string() + ")";
    }
  }
  return make_error(std::move(error));
}

// The names of the stored list, before and after the save, that the new
// block does not hold (inactive, left out or removed sites), once each:
// where a stopped write may have left our block's lines, their lines are
// ours too. Only names the host-name rule takes, as the helper does.
std::vector<std::string> other_stored_names(const std::vector<Vhost>& before,
                                            const std::vector<Vhost>& after,
                                            const std::vector<std::string>& hostnames) {
  std::unordered_set<std::string_view> seen(hostnames.begin(), hostnames.end());
  std::vector<std::string> names;
  for (const std::vector<Vhost>* list : {&before, &after}) {
    for (const Vhost& vhost : *list) {
      if (is_host_name(vhost.hostname) && seen.insert(vhost.hostname).second) {
        names.push_back(vhost.hostname);
      }
    }
  }
  return names;
}

// Writes our block of the hosts file (whose bytes `text` the sync read
// first): ourselves when this user may, else through the administrator's
// helper when one is meant for the file. Our own writes in place are
// recorded in the data folder. The wait for the administrator's consent
// ends when the program does.
Status write_hosts_block(base::Context& app, const fs::path& data, const fs::path& hosts,
                         const std::optional<std::string>& text,
                         const std::vector<std::string>& hostnames,
                         const std::vector<std::string>& stored) {
  if (!platform::may_write_file(hosts)) {
    if (auto helper = platform::hosts_helper()) {
      // The stored names matter only to what a stopped write left; without
      // it the helper gets the plain list of names, which every helper
      // installed by an earlier version also reads.
      const bool torn = text && has_torn_block(*text);
      return platform::run_hosts_helper(*helper, hostnames,
                                        torn ? stored : std::vector<std::string>{},
                                        [&app] { return app.ending(); });
    }
  }
  return replace_hosts_block(hosts, hostnames, stored,
                             {.record = base::hosts_write_record(data, hosts)});
}

}  // namespace

std::vector<Vhost> get_vhosts(base::Context& app) {
  auto data = app.ensure_data_dir();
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
  if (auto problem = folder_path_problem(document_root)) {
    return make_error("Thư mục gốc (documentRoot) không hợp lệ: " + *problem);
  }

  auto data_dir = app.ensure_data_dir();
  if (!data_dir) return data_dir.take_error();
  const fs::path data = *data_dir;
  // One synchronisation at a time over the three files, whichever process of
  // ours runs it: two read-change-write passes must not interleave.
  auto lock = base::lock_file_within(data / kSyncLockFileName, kSyncLockWait);
  if (!lock) return lock.take_error();
  if (!lock->has_value()) return make_error(kSyncBusy);

  // Everything is read before anything is written: a hosts file that exists
  // but cannot be read must not be replaced by our block alone, and a failed
  // step puts back what the steps before it wrote, so a retry starts from
  // the same files.
  const fs::path hosts = platform::hosts_file();
  auto hosts_text = read_hosts_file(hosts);
  if (!hosts_text) {
    return make_error("Không thể đọc file hosts (" + hosts.string() + "): " + hosts_text.error());
  }
  auto list = Saved::of(data / kVhostsFileName);
  if (!list) return list.take_error();
  auto conf = Saved::of(data / kVhostsConfFileName);
  if (!conf) return conf.take_error();

  // Sites saved under an older, looser rule stay in the list but are left
  // out of Apache's file and the hosts block, so that they never block a
  // later save; a new or changed site that breaks the rule is refused.
  std::vector<Vhost> stored;
  if (list->bytes && !unreadable_list(list->bytes)) {
    if (auto read = vhosts_from_text(*list->bytes)) stored = std::move(read).value();
  }
  auto checked = check_vhost_input(vhosts, document_root, stored);
  if (!checked) return checked.take_error();
  const std::vector<size_t>& skipped = *checked;
  std::vector<Vhost> served;
  served.reserve(vhosts.size());
  for (size_t i = 0, next_skipped = 0; i < vhosts.size(); ++i) {
    if (next_skipped < skipped.size() && skipped[next_skipped] == i) {
      ++next_skipped;
      continue;
    }
    served.push_back(vhosts[i]);
  }

  std::vector<const Saved*> written;  // the files changed so far
  if (unreadable_list(list->bytes)) {
    auto aside = base::set_file_aside(list->file);
    if (!aside) return make_error(aside.error());
    log::line("DEBUG: unreadable " + list->file.filename().string() + " kept as " +
              aside->string());
    list->aside = *aside;
    written.push_back(&*list);
  }
  if (auto stored_list = base::write_file_atomic(list->file, vhosts_to_text(vhosts));
      !stored_list) {
    return undo(written, stored_list.error());
  }
  if (!list->aside) written.push_back(&*list);

  std::error_code ec;
  fs::create_directories(document_root, ec);  // a failure shows later, in Apache

  std::unordered_set<std::string> repaired;  // the first repair leaves nothing for a second one
  for (const Vhost& vhost : served) {
    if (!vhost.active || !is_pinned(vhost)) continue;
    const std::string& version = *vhost.php_version;
    if (!repaired.insert(version).second) continue;
    if (php::repair_extension_dir(php_version_dir(data, version))) {
      log::line("🔧 Self-healing: extension_dir fixed to absolute path for PHP " + version);
    }
  }

  const std::string text = render_vhosts_conf(served, port, document_root, data);
  if (auto stored_conf = base::write_file_atomic(conf->file, text); !stored_conf) {
    return undo(written, "Lỗi ghi Apache config: " + stored_conf.error());
  }
  written.push_back(&*conf);

  std::vector<std::string> hostnames;
  for (const Vhost& vhost : served) {
    if (vhost.active) hostnames.push_back(vhost.hostname);
  }
  // Last, as the step most likely to fail, and the one that cannot be undone
  // exactly through the helper.
  const std::vector<std::string> other_names = other_stored_names(stored, vhosts, hostnames);
  if (auto stored_hosts = write_hosts_block(app, data, hosts, *hosts_text, hostnames, other_names);
      !stored_hosts) {
    return undo(
        written,
        "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: " +
            stored_hosts.error());
  }
  std::string answer = "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.";
  if (!skipped.empty()) {
    const std::string notice = skipped_notice(vhosts, skipped);
    log::line("WARNING: " + notice);
    answer += " " + notice;
  }
  return answer;
}

}  // namespace varnoke::vhosts
