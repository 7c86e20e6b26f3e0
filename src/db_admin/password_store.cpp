#include "db_admin/password_store.h"

#include <algorithm>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/utf8.h"
#include "db_admin/mysql_access.h"
#include "db_admin/mysql_tools.h"
#include "vault/sealing.h"

namespace fs = std::filesystem;

namespace varnoke::db_admin {
namespace {

// The lock file beside the store. One change at a time, whichever thread or
// process of ours makes it (two windows, the application and the runner):
// each reads, changes and rewrites the file whole. Readers need no lock, as
// the file is only ever replaced whole.
constexpr const char* kStoreLockFileName = "varnoke_db.json.lock";

// The value with the members of every object in ascending byte order.
Json sorted(const Json& value) {
  if (value.is_object()) {
    std::vector<std::pair<std::string, const Json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &*it);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (const auto& [key, member] : members) out[key] = sorted(*member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(sorted(item));
    return out;
  }
  return value;
}

// The store content as JSON; nothing when it is not UTF-8 JSON.
std::optional<Json> parse_store(std::string_view content) {
  if (!base::is_valid_utf8(content)) return std::nullopt;
  Json value = Json::parse(content, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// What the program's own members are named: mysql_root_password and
// mysql_root_password_<major>.
constexpr std::string_view kStoreKeyPrefix = "mysql_root_password";

const char* const kNotAnObject = " không chứa một đối tượng JSON; mật khẩu không được lưu";

fs::path store_path(const fs::path& data_dir) {
  return data_dir / kPasswordStoreFileName;
}

// The store's content (nothing: no file), or the error of reading it.
Result<std::optional<std::string>> read_store(const fs::path& data_dir) {
  auto current = base::read_file_bytes(store_path(data_dir));
  if (!current) {
    return make_error("Không thể đọc " + std::string(kPasswordStoreFileName) + ": " +
                      current.error());
  }
  return std::move(*current);
}

}  // namespace

std::string store_text(const Json& value) {
  return dump_pretty(sorted(value));
}

Result<StoreUpdate> update_store_text(const std::optional<std::string>& current,
                                      const std::string& key, const std::string& value) {
  StoreUpdate update;
  Json root = Json::object();
  if (current) {
    if (auto parsed = parse_store(*current)) {
      root = std::move(*parsed);
    } else {
      update.replaces_unusable = true;
    }
  }
  if (!root.is_object()) return make_error(std::string(kPasswordStoreFileName) + kNotAnObject);
  root[key] = value;
  update.text = store_text(root);
  return update;
}

std::optional<std::string> stored_text(std::string_view content, const std::string& key) {
  auto root = parse_store(content);
  if (!root || !root->is_object()) return std::nullopt;
  auto it = root->find(key);
  if (it == root->end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

Status store_root_password(const base::Context& app, std::string_view version,
                           std::string_view password) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  std::string value;
  if (!password.empty()) {
    if (auto sealable = check_password_sealing(app, version); !sealable) return sealable;
    auto sealed = vault::encrypt_local_secret(app, password);
    if (!sealed) return make_error("Không thể mã hoá mật khẩu bằng khoá của máy");
    value = std::move(*sealed);
  }
  const fs::path file = store_path(*data);
  auto lock = base::lock_file(*data / kStoreLockFileName);
  if (!lock) {
    return make_error("Không thể ghi " + std::string(kPasswordStoreFileName) + ": " + lock.error());
  }
  auto current = read_store(*data);
  if (!current) return current.take_error();
  auto update = update_store_text(*current, mysql_root_password_key(version), value);
  if (!update) return update.take_error();
  if (update->replaces_unusable) {
    auto aside = base::set_file_aside(file);
    if (!aside) {
      return make_error("Không thể đặt sang bên " + std::string(kPasswordStoreFileName) +
                        " hỏng: " + aside.error());
    }
    log::line("DEBUG: unreadable " + std::string(kPasswordStoreFileName) + " kept as " +
              aside->filename().string());
  }
  if (auto written = base::write_file_atomic(file, update->text, 0600); !written) {
    return make_error("Không thể ghi " + std::string(kPasswordStoreFileName) + ": " +
                      written.error());
  }
  return unit;
}

Status check_password_sealing(const base::Context& app, std::string_view version) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto key = vault::existing_machine_key_in(*data);
  if (!key) return key.take_error();
  if (*key) return unit;
  // No key file: a new key must not be made while other versions' passwords
  // sealed under the old one are stored (copied back, the old key file would
  // still open them). A password of an older store, kept as it was typed,
  // does not count, unless it has the very form of a sealed text.
  const std::string own = mysql_root_password_key(version);
  std::vector<std::string> orphaned;
  auto current = read_store(*data);
  if (!current) return current.take_error();
  if (*current) {
    const auto root = parse_store(**current);
    if (root && root->is_object()) {
      for (auto it = root->begin(); it != root->end(); ++it) {
        if (it.key() != own && it.key().rfind(kStoreKeyPrefix, 0) == 0 && it->is_string() &&
            vault::looks_sealed(it->get<std::string>())) {
          orphaned.push_back(it.key());
        }
      }
    }
  }
  if (!orphaned.empty()) {
    std::string names;
    for (const std::string& name : orphaned) names += (names.empty() ? "" : ", ") + name;
    return make_error("Khóa máy " + (*data / vault::kMachineKeyFileName).string() +
                      " không còn, mà " + std::string(kPasswordStoreFileName) +
                      " còn mật khẩu MySQL mã hóa bằng khóa đó (" + names +
                      "): hãy chép lại file khóa cũ vào chỗ này, hoặc xóa mật khẩu đã lưu của "
                      "các phiên bản đó rồi thử lại");
  }
  // The vault's own secrets are weighed as the key is made.
  if (auto made = vault::machine_key(app); !made) return made.take_error();
  return unit;
}

Status check_root_password_store(const base::Context& app) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto current = read_store(*data);
  if (!current) return current.take_error();
  if (*current) {
    auto root = parse_store(**current);
    if (root && !root->is_object()) {
      return make_error(std::string(kPasswordStoreFileName) + kNotAnObject);
    }
  }
  // The store is replaced through a new file beside it.
  if (auto probe = PrivateFile::create(".varnoke_db-", ".check", *data); !probe) {
    return make_error("Không thể ghi " + std::string(kPasswordStoreFileName) + ": " +
                      probe.error());
  }
  return unit;
}

Status clear_mysql_password_config(base::Context& app, const std::string& version) {
  if (auto installed = check_installed_version(app, version); !installed) return installed;
  auto stored = store_root_password(app, version, "");
  if (!stored) return stored;
  log::line("DEBUG: Sync varnoke_db.json -> password cleared via EXPLICIT COMMAND.");
  return unit;
}

}  // namespace varnoke::db_admin
