#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "vault/server_record.h"

// The server vault on disk: `servers.json` in the data folder (pretty JSON,
// mode 0600, replaced whole and atomically). Passwords and private keys are
// stored only as texts sealed under the machine key. Every reader loads the
// file anew; every change runs under a lock file so that two changes at once
// (two windows, the application and the runner) never lose one another.
namespace varnoke::vault {

inline constexpr std::string_view kServersFileName = "servers.json";
inline constexpr const char* kServerNotFound = "Không tìm thấy máy chủ";

// The path of servers.json (the data folder made when missing).
Result<std::filesystem::path> server_config_path(const base::Context& app);

// The vault. A missing or unparsable file reads as an empty vault (an older
// file holding a bare list of servers reads with no groups); a file that
// cannot be read is an error ("Không thể đọc {path}: {cause}").
Result<ServerConfig> load_server_config(const base::Context& app);

// The vault as the listings read it. A file that was read but does not parse
// is set aside at once ("servers.json.corrupt-<time>", logged), so the user
// can be told where it went: `set_aside` is then its new path. A file that
// cannot be read is an error and stays where it is.
struct ListedVault {
  ServerConfig config;
  std::optional<std::filesystem::path> set_aside;
};
Result<ListedVault> load_server_config_for_listing(const base::Context& app);

// Writes the whole vault; "Lỗi lưu file: {}" with the cause on failure.
Status save_server_config(const base::Context& app, const ServerConfig& config);

// Loads the vault, lets `edit` change it and, unless `edit` answers an error
// (which is answered and nothing is written), saves it and answers edit's
// text. All of it runs under the vault's lock. A file that was read but does
// not parse is set aside ("servers.json.corrupt-<time>") before the new vault
// is written, so nothing the user had is overwritten; one that cannot be read
// is an error ("Lỗi lưu file: {}") and nothing is written.
Result<std::string> change_server_config(
    const base::Context& app, const std::function<Result<std::string>(ServerConfig&)>& edit);

// The first server with exactly this id.
const ServerCredential* find_server_by_id(const ServerConfig& config, std::string_view id);
ServerCredential* find_server_by_id(ServerConfig& config, std::string_view id);

// The names of the servers that hold a sealed password or key, in vault order.
std::vector<std::string> servers_with_secrets(const ServerConfig& config);

// Server names as messages list them: quoted, the first few, then how many
// more ("máy chủ \"A\", \"B\" và 3 máy chủ khác").
std::string server_names_text(const std::vector<std::string>& names);

// Replaces every stored secret of `servers` by its plain text. A secret that
// does not unseal here (the machine key file is gone, damaged or another
// one) is an error naming every server concerned and the cause: a connection
// or an export never goes on as if no secret had been stored.
Status unseal_secrets(const base::Context& app, std::vector<ServerCredential>& servers);

// A secret as the vault stores it: absent for no text or the empty text,
// otherwise sealed under the machine key. An error ("Lỗi lưu file: {}") when
// the machine key cannot be had, so a typed password is never dropped silently.
Result<std::optional<std::string>> seal_for_store(const base::Context& app,
                                                  const std::optional<std::string>& plain);

// A fresh version-4 UUID, lower-case, 36 characters.
std::string new_server_id();

// One stored server with its secrets unsealed, for connecting to it. Never
// put any of it into an answer or a log line.
struct ServerRecord {
  ServerCredential server;  // its `password` and `ssh_key` left empty
  std::string password;     // empty when none is stored
  std::string ssh_key;      // the private key's text; empty likewise
};

// The first vault server with this id, secrets unsealed; kServerNotFound
// when there is none (callers answer their own texts for that case), the
// error of load_server_config or of unseal_secrets otherwise.
Result<ServerRecord> find_server(const base::Context& app, std::string_view id);

}  // namespace varnoke::vault
