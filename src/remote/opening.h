#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "remote/file_transport.h"
#include "remote/transfer.h"
#include "vault/store.h"

// Opening a file-manager session to a vault server: the one place that
// knows both backends, FTP (ftp_transport.h) and SFTP (sftp_transport.h).
namespace varnoke::remote {

// The vault server with this id and its unsealed secrets; NotFound when
// there is none.
TransferResult<vault::ServerRecord> find_remote_server(const base::Context& app,
                                                       const std::string& id);

// Connects to the server, logs in (over SSH a stored private key first, then
// the password) and reaches its files: over SFTP, the channel. Fails at
// Protocol, Connect, Session, Handshake, Login or Channel.
TransferResult<std::unique_ptr<FileTransport>> open_remote_session(
    const base::Context& app, const vault::ServerRecord& server,
    const OpeningOptions& options = {});

// Connects and logs in as open_remote_session does, up to the login only (an
// SSH server without SFTP passes), then leaves.
TransferStatus check_remote_login(const base::Context& app, const vault::ServerRecord& server,
                                  const OpeningOptions& options = {});

}  // namespace varnoke::remote
