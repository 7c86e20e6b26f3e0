/*
 * Turns a vault server record into a logged-in FTP or SFTP session, or only checks that the login
 * works. Both ways first resolve the record's protocol text, so an unsupported one fails before
 * anything connects, then split into FTP and the rest, which goes over SSH. A failure ends the
 * work at once, tagged with the step it happened at.
 */
#include "remote/opening.h"

#include "remote/ftp_transport.h"
#include "remote/sftp_transport.h"
#include "remote/ssh_login.h"

namespace varnoke::remote {
namespace {

// Connect and Login stay separate steps because the commands word a failed connection and wrong
// credentials differently.
TransferResult<FtpClient> log_in_ftp(const vault::ServerRecord& record) {
  const vault::ServerCredential& server = record.server;
  auto ftp = FtpClient::connect(server.host, server.port);
  if (!ftp) return TransferError{TransferStep::Connect, ftp.error()};
  if (auto login = ftp->login(server.username, record.password); !login) {
    return TransferError{TransferStep::Login, login.error()};
  }
  return std::move(*ftp);
}

// The server's protocol, or its failure.
TransferResult<Protocol> spoken_protocol(const vault::ServerRecord& record) {
  if (auto protocol = protocol_of(record.server.protocol)) return *protocol;
  return TransferError{TransferStep::Protocol, ""};
}

}  // namespace

TransferResult<vault::ServerRecord> find_remote_server(const base::Context& app,
                                                       const std::string& id) {
  auto server = vault::find_server(app, id);
  if (server) return std::move(server).value();
  // An id the vault does not hold needs no text, as the step says it all; another vault error
  // keeps its own text under Lookup.
  if (server.error() == vault::kServerNotFound) return TransferError{TransferStep::NotFound, ""};
  return TransferError{TransferStep::Lookup, server.error()};
}

TransferResult<std::unique_ptr<FileTransport>> open_remote_session(
    const base::Context& app, const vault::ServerRecord& server, const OpeningOptions& options) {
  auto protocol = spoken_protocol(server);
  if (!protocol) return std::move(protocol).error();
  if (*protocol == Protocol::Ftp) {
    auto ftp = log_in_ftp(server);
    if (!ftp) return std::move(ftp).error();
    return std::unique_ptr<FileTransport>(std::make_unique<FtpTransport>(std::move(ftp).value()));
  }
  SshLogin login = ssh_login_of(server);
  // The login is used here first and moved into the transport only once the session is open.
  auto session = open_sftp_session(app, login, options);
  if (!session) return std::move(session).error();
  return std::unique_ptr<FileTransport>(
      std::make_unique<SftpTransport>(app, std::move(login), std::move(session).value()));
}

TransferStatus check_remote_login(const base::Context& app, const vault::ServerRecord& server,
                                  const OpeningOptions& options) {
  auto protocol = spoken_protocol(server);
  if (!protocol) return std::move(protocol).error();
  if (*protocol == Protocol::Ftp) {
    auto ftp = log_in_ftp(server);
    if (!ftp) return std::move(ftp).error();
    // The login has already settled the answer, so the outcome of leaving does not enter it.
    ftp->quit();
    return unit;
  }
  auto login = log_in_ssh(app, ssh_login_of(server), options);
  if (!login) return std::move(login).error();
  return unit;
}

}  // namespace varnoke::remote
