#pragma once

#include <libssh2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "remote/transfer.h"

// One SSH connection to a server, up to a verified host key: the TCP
// connection, the libssh2 session in blocking mode and the handshake, after
// which the server's host key is checked against the known-hosts file of the
// data folder (OpenSSH's format) before anything else is sent. A host met for
// the first time has its key recorded; a host whose key differs from the
// recorded one (or that now offers a key of another type, also one the
// library cannot use) is refused with both fingerprints and the line of the
// known-hosts file to remove. Login is up to the caller: password or private
// key from memory; every SSH feature logs in through log_in_ssh
// (sftp_session.h).
namespace varnoke::remote {

// The known-hosts file in the data folder.
inline constexpr std::string_view kKnownHostsFileName = "known_hosts";

// The step at which opening a connection failed.
enum class SshStep {
  Connect,    // name resolution or TCP connection; cause: the system's text
  Session,    // the library could not make a session
  Handshake,  // the SSH handshake failed, or the host key was refused
};

struct SshFailure {
  SshStep step;
  std::string cause;
};

class SshConnection;
using SshOpening = Failable<SshConnection, SshFailure>;

class SshConnection {
 public:
  // Connects to `host`:`port` and checks the host key against `known_hosts`.
  // The connection, the handshake and the logins wait as `limit` says
  // (connecting, kConnectTimeout at most); later waits too.
  static SshOpening open(const std::string& host, uint16_t port,
                         const std::filesystem::path& known_hosts, WaitLimit limit = {});
  // The same with the data folder's known-hosts file.
  static SshOpening open(const base::Context& app, const std::string& host, uint16_t port,
                         WaitLimit limit = {});

  SshConnection(SshConnection&&) noexcept = default;
  SshConnection& operator=(SshConnection&&) noexcept = default;
  // Frees the session and closes the connection (no disconnect message).
  ~SshConnection() = default;

  // Logs in; the error is the library's text ("[Session(-18)] Authentication
  // failed (username/password)").
  Status authenticate_password(const std::string& username, const std::string& password);
  // Logs in with a private key given as the text of its key file (OpenSSH or
  // PEM), held in memory only; no passphrase.
  Status authenticate_key(const std::string& username, const std::string& private_key);
  // Logs in with the stored key when there is one; when there is none or the
  // server refuses it, with the password. The error is the password login's.
  Status authenticate(const std::string& username, const std::string& password,
                      const std::string& private_key);
  bool authenticated() const;
  // Limits the next call's waits as the open's limit says; an error once
  // its deadline has passed. The logins do this themselves.
  Status limit_next_wait();
  // The host key the server showed (its blob), checked at the handshake.
  std::string_view host_key() const;

  LIBSSH2_SESSION* session() const { return session_.get(); }
  int socket() const { return socket_.get(); }

  // The library's last error as "[Session(<code>)] <message>".
  std::string last_error() const;

 private:
  struct SessionFree {
    void operator()(LIBSSH2_SESSION* s) const { libssh2_session_free(s); }
  };
  SshConnection(base::UniqueFd socket, LIBSSH2_SESSION* session);

  base::UniqueFd socket_;  // declared first: closed after the session is freed
  std::unique_ptr<LIBSSH2_SESSION, SessionFree> session_;
  WaitLimit limit_;
};

// The library's error of `session` as "[Session(<code>)] <message>".
std::string ssh_error_text(LIBSSH2_SESSION* session);

// "SHA256:" and the unpadded base64 of the SHA-256 of a host key blob, as
// OpenSSH shows fingerprints.
std::string host_key_fingerprint(std::string_view key_blob);

}  // namespace varnoke::remote
