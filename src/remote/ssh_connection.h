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
// data folder (known_hosts.h) before anything else is sent. Login is up to
// the caller: password or private key from memory; every SSH feature logs in
// through log_in_ssh (ssh_login.h).
namespace varnoke::remote {

// The session's mode is this connection's: it opens in blocking mode, where
// each call of the library waits until it is done (within the time-out that
// limit_next_wait() armed last), and set_blocking() alone switches it.
//
// How a session is freed: freeing a channel closes it first, and in
// non-blocking mode a close that cannot be done at once leaves the channel
// unfreed (the free answers that it would block, and releases nothing). So
// a channel is freed in blocking mode, or by repeating its free until that
// is done (the SFTP session's shutdown). The session goes with the
// connection, which switches it to blocking mode first: freeing the session
// frees a channel still on it the same way.
class SshConnection {
 public:
  // Connects to `host`:`port` and checks the host key against `known_hosts`.
  // The connection, the handshake and the logins wait as `limit` says
  // (connecting, kConnectTimeout at most); later waits too. Fails at
  // Connect (the system's text), Session or Handshake (also a refused host
  // key).
  static TransferResult<SshConnection> open(const std::string& host, uint16_t port,
                                            const std::filesystem::path& known_hosts,
                                            WaitLimit limit = {});
  // The same with the data folder's known-hosts file.
  static TransferResult<SshConnection> open(const base::Context& app, const std::string& host,
                                            uint16_t port, WaitLimit limit = {});

  SshConnection(SshConnection&&) noexcept = default;
  SshConnection& operator=(SshConnection&&) = delete;
  // Frees the session in blocking mode and closes the connection (no
  // disconnect message).
  ~SshConnection();

  // Switches the session to blocking mode, or out of it.
  void set_blocking(bool blocking);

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

  // Ends the connection at once, without a word to the server: every later
  // call of the library on it fails without waiting, and the session can
  // still be freed. For a server that has stopped answering.
  void drop();

  // Which way the socket is waited on.
  struct SocketWait {
    bool receive = false;
    bool send = false;
  };
  // What the library waits for on the socket to go on, in non-blocking
  // mode: what its last call that would have blocked named.
  SocketWait blocked_on() const;
  // Waits until the socket is ready as `wait` names, or `wake_fd` (unless
  // -1) has something to read, up to `deadline` (none: however long it
  // takes). Naming neither way, it waits to receive for a second at most,
  // after which the library is to look again, as its own waits do. The error
  // is the library's time-out text once the deadline has passed, or the
  // system's.
  Status wait_for_socket(SocketWait wait,
                         std::optional<std::chrono::steady_clock::time_point> deadline,
                         int wake_fd = -1) const;

 private:
  struct SessionFree {
    void operator()(LIBSSH2_SESSION* s) const { libssh2_session_free(s); }
  };
  class SessionMemory;
  struct MemoryFree {
    void operator()(SessionMemory* memory) const;
  };
  SshConnection(base::UniqueFd socket, std::unique_ptr<SessionMemory, MemoryFree> memory,
                LIBSSH2_SESSION* session);

  base::UniqueFd socket_;  // declared first: closed after the session is freed
  // Every block of memory the library took for the session, given back
  // after the session is freed (declared before it).
  std::unique_ptr<SessionMemory, MemoryFree> memory_;
  std::unique_ptr<LIBSSH2_SESSION, SessionFree> session_;
  WaitLimit limit_;
};

// The library's error of `session` as "[Session(<code>)] <message>".
std::string ssh_error_text(LIBSSH2_SESSION* session);

}  // namespace varnoke::remote
