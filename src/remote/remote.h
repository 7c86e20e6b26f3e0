#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "remote/file_entry.h"
#include "remote/file_transport.h"
#include "vault/store.h"

// The commands that reach vault servers: the connection test and the file
// manager's listing, transfers, deletions and folder creation.
namespace varnoke::remote {

Result<std::string> test_server_connection(const base::Context& app, std::optional<std::string> id,
                                           std::string host, uint16_t port, std::string protocol,
                                           std::string username,
                                           std::optional<std::string> password);

Result<std::vector<FileEntry>> list_remote_dir(const base::Context& app, std::string server_id,
                                               std::string path);
Result<std::string> upload_file(const base::Context& app, std::string server_id,
                                std::string local_path, std::string remote_path);
Result<std::string> download_file(const base::Context& app, std::string server_id,
                                  std::string remote_path, std::string local_path);
Result<std::string> delete_remote(const base::Context& app, std::string server_id,
                                  std::string path);
Result<std::string> create_remote_dir(const base::Context& app, std::string server_id,
                                      std::string path);

// How the commands reach a server: they find it in the vault and open a
// session to it (file_transport.h). A test hands its own stand-ins.
struct ServerAccess {
  std::function<TransferResult<vault::ServerRecord>(const std::string& id)> find;
  std::function<TransferResult<std::unique_ptr<FileTransport>>(const vault::ServerRecord&)> open;
  std::function<TransferStatus(const vault::ServerRecord&, const OpeningOptions&)> check_login;
};

// The vault of `app`, open_remote_session and check_remote_login.
ServerAccess vault_access(const base::Context& app);

// The commands above over any access, each failure worded with the
// command's own texts.
class RemoteCommands {
 public:
  explicit RemoteCommands(ServerAccess access) : access_(std::move(access)) {}

  // Logs in to `server` (the password alone, whatever key it holds) and
  // leaves.
  Result<std::string> test_connection(const vault::ServerRecord& server);
  Result<std::vector<FileEntry>> list(const std::string& server_id, const std::string& path);
  Result<std::string> upload(const std::string& server_id, const std::string& local_path,
                             const std::string& remote_path);
  Result<std::string> download(const std::string& server_id, const std::string& remote_path,
                               const std::string& local_path);
  Result<std::string> remove(const std::string& server_id, const std::string& path);
  Result<std::string> make_folder(const std::string& server_id, const std::string& path);

 private:
  ServerAccess access_;
};

}  // namespace varnoke::remote
