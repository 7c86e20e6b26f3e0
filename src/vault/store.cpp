/*
 * Keeps the server vault in its file and moves secrets between sealed and plain form. Plain reads
 * take no lock, while a change holds the lock from its load to its save, so that it edits the
 * latest vault. Loading tells a missing file, which is an empty vault, from a damaged one, which
 * is set aside before anything is written in its place. Secrets stay sealed in a loaded vault
 * until they are explicitly unsealed, and sealing happens before a record is handed to a change.
 */
#include "vault/store.h"

#include <openssl/rand.h>

#include <cerrno>
#include <random>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "vault/sealing.h"

namespace fs = std::filesystem;

namespace varnoke::vault {
namespace {

constexpr unsigned kSecretFileMode = 0600;

// Also wraps failures that come before the write, such as locking or loading during a change, so
// those messages carry this prefix followed by the inner cause.
std::string save_error(const std::string& cause) {
  return "Lỗi lưu file: " + cause;
}

std::string read_error(const fs::path& path, const std::string& cause) {
  return "Không thể đọc " + path.string() + ": " + cause;
}

std::string set_aside_error(const fs::path& path, const std::string& cause) {
  return "Không đọc được danh sách máy chủ đã lưu trong \"" + path.string() +
         "\" và không thể cất file đó sang chỗ khác: " + cause;
}

struct Loaded {
  ServerConfig config;
  bool damaged = false;  // the file was read whole but holds no vault
};

// A file that cannot be read (no permission, too many open files, an I/O
// error, a folder) is an error: only bytes that were read and do not parse
// make a damaged vault.
Result<Loaded> load_from(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return make_error(read_error(path, bytes.error()));
  // No file at all: an empty vault that is not damaged, so nothing will be set aside.
  if (!*bytes) return Loaded{};
  if (auto config = server_config_from_text(**bytes)) {
    return Loaded{std::move(config).value(), false};
  }
  // Tried second, for a bare list of records. The text "[]" is too short for the two-element array
  // form and ends up here as a vault with no servers.
  if (auto servers = server_list_from_text(**bytes)) {
    return Loaded{{std::move(servers).value(), {}}, false};
  }
  return Loaded{{}, true};
}

// Takes the vault's lock ("<servers file>.lock"), held while the answer lives.
Result<base::FileLock> lock_vault(const fs::path& servers_file) {
  // The lock lies on a file of its own because a save replaces servers.json: a lock on the
  // replaced file would not hold back a writer that opens the new one.
  return base::lock_file(servers_file.parent_path() / (servers_file.filename().string() + ".lock"));
}

}  // namespace

Result<fs::path> server_config_path(const base::Context& app) {
  auto dir = app.ensure_data_dir();
  if (!dir) return dir.take_error();
  return *dir / kServersFileName;
}

Result<ServerConfig> load_server_config(const base::Context& app) {
  auto path = server_config_path(app);
  if (!path) return make_error(read_error(kServersFileName, path.error()));
  auto loaded = load_from(*path);
  if (!loaded) return loaded.take_error();
  // The damaged mark is dropped here, so an empty answer may stand for a damaged file. Saving it
  // directly would overwrite that file; changes belong in change_server_config, which sets it
  // aside first.
  return std::move(loaded->config);
}

Result<ListedVault> load_server_config_for_listing(const base::Context& app) {
  auto path = server_config_path(app);
  if (!path) return make_error(read_error(kServersFileName, path.error()));
  auto loaded = load_from(*path);
  if (!loaded) return loaded.take_error();
  // The usual case ends here without taking the lock.
  if (!loaded->damaged) return ListedVault{std::move(loaded->config), std::nullopt};
  // Looked at again under the lock: another change may have set it aside or
  // rewritten it meanwhile.
  auto lock = lock_vault(*path);
  if (!lock) return make_error(read_error(*path, lock.error()));
  // This second reading decides. Acting on the first could move away a good file that another
  // change has just written.
  loaded = load_from(*path);
  if (!loaded) return loaded.take_error();
  if (!loaded->damaged) return ListedVault{std::move(loaded->config), std::nullopt};
  // A damaged file still in place is no empty vault: the listing answers
  // why it shows nothing.
  auto aside = base::set_file_aside(*path);
  if (!aside) {
    log::line("WARNING: " + path->string() + " cannot be read as a server vault and could not be " +
              "set aside: " + aside.error());
    return make_error(set_aside_error(*path, aside.error()));
  }
  log::line("WARNING: " + path->string() + " could not be read as a server vault; set aside as " +
            aside->string());
  return ListedVault{{}, std::move(*aside)};
}

// Takes no lock itself. A caller that saves an edited copy of a loaded vault must hold the lock
// since before the load, as change_server_config does, or it may undo another change.
Status save_server_config(const base::Context& app, const ServerConfig& config) {
  auto path = server_config_path(app);
  if (!path) return make_error(save_error(path.error()));
  if (auto written = base::write_file_atomic(*path, to_pretty_text(config), kSecretFileMode);
      !written) {
    return make_error(save_error(written.error()));
  }
  return unit;
}

Result<std::string> change_server_config(
    const base::Context& app, const std::function<Result<std::string>(ServerConfig&)>& edit) {
  auto path = server_config_path(app);
  if (!path) return make_error(save_error(path.error()));
  auto lock = lock_vault(*path);
  if (!lock) return make_error(save_error(lock.error()));
  auto loaded = load_from(*path);
  if (!loaded) return make_error(save_error(loaded.error()));
  // Runs before the file system is touched, so a refused edit leaves even a damaged file where it
  // is. For a damaged or missing file, `edit` gets an empty vault.
  auto answer = edit(loaded->config);
  if (!answer) return answer;
  // If the damaged file cannot be moved, the change fails rather than write over it. If the save
  // below fails after the move, the old bytes remain under the new name.
  if (loaded->damaged) {
    if (auto aside = base::set_file_aside(*path); !aside) {
      return make_error(save_error(aside.error()));
    }
  }
  // The error already carries the save prefix, so it is not wrapped again.
  if (auto saved = save_server_config(app, loaded->config); !saved) return saved.take_error();
  return answer;
}

// The pointer leads into `config.servers`: it is null when no id matches, and it must not be used
// after the list grows, loses elements or is destroyed.
const ServerCredential* find_server_by_id(const ServerConfig& config, std::string_view id) {
  for (const auto& server : config.servers) {
    if (server.id == id) return &server;
  }
  return nullptr;
}

ServerCredential* find_server_by_id(ServerConfig& config, std::string_view id) {
  for (auto& server : config.servers) {
    if (server.id == id) return &server;
  }
  return nullptr;
}

std::vector<std::string> servers_with_secrets(const ServerConfig& config) {
  std::vector<std::string> names;
  for (const ServerCredential& server : config.servers) {
    // A present but empty text counts as no secret, as it does in unseal_secrets.
    if ((server.password && !server.password->empty()) ||
        (server.ssh_key && !server.ssh_key->empty())) {
      names.push_back(server.name);
    }
  }
  return names;
}

std::string server_names_text(const std::vector<std::string>& names) {
  constexpr size_t kShown = 10;
  std::string text = "máy chủ ";
  for (size_t i = 0; i < names.size() && i < kShown; ++i) {
    if (i > 0) text += ", ";
    text += "\"" + names[i] + "\"";
  }
  // With 13 names, ten are quoted and the text ends in " và 3 máy chủ khác".
  if (names.size() > kShown) {
    text += " và " + std::to_string(names.size() - kShown) + " máy chủ khác";
  }
  return text;
}

Status unseal_secrets(const base::Context& app, std::vector<ServerCredential>& servers) {
  // A failure here is not answered at once, because servers without secrets need no key. It is
  // carried into `key` when the first secret turns up.
  auto key_path = machine_key_path(app);
  // Three layers: the outer optional is empty until a secret needs the key, the result holds a
  // failure to get it, and the inner optional is empty when the key file does not exist.
  std::optional<Result<std::optional<SealKey>>> key;  // read at the first secret
  std::vector<std::string> failed;
  for (ServerCredential& server : servers) {
    bool server_failed = false;
    for (std::optional<std::string>* secret : {&server.password, &server.ssh_key}) {
      if (!*secret) continue;
      if ((*secret)->empty()) {  // nothing sealed: no secret
        secret->reset();
        continue;
      }
      if (!key)
        key = key_path ? existing_machine_key_in(key_path->parent_path())
                       : Result<std::optional<SealKey>>(key_path.take_error());
      std::optional<std::string> plain;
      if (*key && **key) plain = unseal(***key, **secret);
      if (plain) {
        *secret = std::move(plain);
      } else {
        // The loop goes on after a failure so that the message can name all servers concerned. The
        // list is then left partly unsealed, with the failed secrets cleared, and must not be used
        // as if complete.
        secret->reset();
        server_failed = true;
      }
    }
    // Added once per server, even when both its password and its key fail.
    if (server_failed) failed.push_back(server.name);
  }
  if (failed.empty()) return unit;
  std::string cause;
  // A failed secret means the key was looked up, so `key` is set here. The branches below may use
  // `key_path`, since its own failure would have ended in this one.
  if (!*key) {
    cause = key->error();
  } else if (!**key) {
    cause = "khóa máy " + key_path->string() + " không còn";
  } else {
    cause = "chúng không được mã hóa bằng khóa máy " + key_path->string() +
            " (dữ liệu chép từ máy khác, hoặc khóa đã bị thay)";
  }
  return make_error("Không mở được mật khẩu hoặc khóa SSH đã lưu của " + server_names_text(failed) +
                    ": " + cause);
}

Result<std::optional<std::string>> seal_for_store(const base::Context& app,
                                                  const std::optional<std::string>& plain) {
  // Answered before the key is asked for, so a server without a secret never causes a key file to
  // be made.
  if (!plain || plain->empty()) return std::optional<std::string>();
  auto key = machine_key(app);
  if (!key) return make_error(save_error(key.error()));
  auto sealed = seal(*key, *plain);
  if (!sealed) return make_error(save_error("không mã hóa được mật khẩu"));
  return std::optional<std::string>(std::move(*sealed));
}

std::string new_server_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;  // the system's random source as well
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  // Sets the version digit to 4 and keeps the low half: 0xab becomes 0x4b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  // Sets the top two bits to the UUID variant 10: 0xff becomes 0xbf.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(digits[bytes[i] >> 4]);
    id.push_back(digits[bytes[i] & 15]);
  }
  return id;
}

Result<ServerRecord> find_server(const base::Context& app, std::string_view id) {
  auto config = load_server_config(app);
  if (!config) return config.take_error();
  const ServerCredential* server = find_server_by_id(*config, id);
  if (server == nullptr) return make_error(kServerNotFound);
  // Only a copy of this one server is unsealed, so a broken secret of another server does not stop
  // the connection.
  std::vector<ServerCredential> unsealed{*server};
  if (auto opened = unseal_secrets(app, unsealed); !opened) return opened.take_error();
  ServerRecord record;
  record.server = *server;
  // The copied record still holds the sealed texts; they are cleared so that the secrets exist
  // only in the two plain fields.
  record.server.password.reset();
  record.server.ssh_key.reset();
  record.password = unsealed[0].password.value_or(std::string());
  record.ssh_key = unsealed[0].ssh_key.value_or(std::string());
  return record;
}

}  // namespace varnoke::vault
