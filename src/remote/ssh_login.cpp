/*
 * Turns a vault record into a login, and the login into a connection ready for use, handing on an
 * opening's error unchanged so that its step still tells where it stopped.
 */
#include "remote/ssh_login.h"

#include <utility>

#include "vault/store.h"

namespace varnoke::remote {

SshLogin ssh_login_of(const vault::ServerRecord& record) {
  const vault::ServerCredential& server = record.server;
  return {server.host, server.port, server.username, record.password, record.ssh_key};
}

TransferResult<SshConnection> log_in_ssh(const base::Context& app, const SshLogin& login,
                                         const OpeningOptions& options) {
  auto opened = SshConnection::open(app, login.host, login.port, options.login_limit);
  if (!opened) return std::move(opened).error();
  SshConnection connection = std::move(opened).value();
  const Status logged_in =
      options.password_only
          ? connection.authenticate_password(login.username, login.password)
          : connection.authenticate(login.username, login.password, login.private_key);
  // Returning here destroys `connection`, which frees the session and closes the socket.
  if (!logged_in) return TransferError{TransferStep::Login, logged_in.error()};
  return connection;
}

}  // namespace varnoke::remote
