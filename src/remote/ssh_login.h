#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "remote/ssh_connection.h"
#include "remote/transfer.h"

namespace varnoke::vault {
struct ServerRecord;
}

// The SSH login every SSH feature goes through (the file manager's SFTP
// session, the terminal): the connection with its host-key check, then the
// login, within the opening's time limits.
namespace varnoke::remote {

// Whom to log in as, where, and with what.
struct SshLogin {
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string password;
  std::string private_key;  // the text of a key file; none when empty
};

// A vault server's address, user name, password and stored key.
SshLogin ssh_login_of(const vault::ServerRecord& server);

// Connects to the server and logs in: the private key first when there is
// one, then the password (the password alone when `options` say so),
// waiting as their login_limit says. Fails at Connect, Session, Handshake or
// Login, with the library's or the system's text.
TransferResult<SshConnection> log_in_ssh(const base::Context& app, const SshLogin& login,
                                         const OpeningOptions& options);

}  // namespace varnoke::remote
