#pragma once

#include <libssh2_sftp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "remote/file_entry.h"
#include "remote/ssh_connection.h"
#include "remote/transfer.h"
#include "vault/store.h"

// An SFTP channel on an authenticated SSH session: what the SFTP backend
// (sftp_transport.h) and a download's second connection work with.
namespace varnoke::remote {

// An SFTP channel with its SSH connection. Errors are the library's texts.
class SftpSession {
 public:
  SftpSession(SshConnection connection, LIBSSH2_SFTP* sftp);

  // The folder's entries, without the names that are never shown
  // (is_listable_name); past the bounds of a listing (listing.h), an error.
  Result<std::vector<FileEntry>> list(const std::string& folder);
  // Passes the file (or its part `range`) to `sink` piece by piece, with
  // several read requests in flight, and answers how many bytes it passed.
  TransferResult<uint64_t> read_file(const std::string& path, const ByteSink& sink,
                                     const FileRange& range = {});
  // What the server tells of a regular file: its size and, when it tells
  // it, its modification time.
  struct FileState {
    uint64_t size = 0;
    std::optional<uint64_t> modified;
    bool operator==(const FileState&) const = default;
  };
  // What the server tells of `path` (links followed).
  struct PathState {
    // The file type of its permission bits (masked with 0xF000: 0x8000 for
    // a regular file); nothing when the server leaves the bits out.
    std::optional<unsigned long> type;
    // A regular file's state, when the server tells its size.
    std::optional<FileState> file;
  };
  // The state of `path`; nothing when it cannot be asked (a missing file).
  std::optional<PathState> path_state(const std::string& path);
  // The host key of the server this session reached.
  std::string_view host_key() const { return connection_.host_key(); }
  // The longest wait for the server from now on.
  void set_timeout(std::chrono::milliseconds limit) { connection_.set_timeout(limit); }
  // Ends the connection, from this thread under a transfer that failed
  // midway or from another one for a transfer beside this one that failed:
  // what this session does then fails at once. The library may hold a
  // request that it handed to the channel only in part (libssh2 1.10 drops
  // the rest of it on an error, which leaves the server waiting for bytes
  // that never come); the file's close then fails at once instead of
  // waiting for a reply until the time-out.
  void abandon();
  // Writes the file (created 0644, or truncated) from `source` up to its end,
  // with several write requests in flight, and closes it: the server's
  // answer to the close counts like that of any write.
  TransferStatus write_file(const std::string& path, const ByteSource& source);
  // The attributes of `path`, links followed: whether it is a folder.
  Result<bool> is_folder(const std::string& path);
  Status remove_folder(const std::string& path);
  Status remove_file(const std::string& path);
  Status make_folder(const std::string& path);

 private:
  struct SftpFree {
    void operator()(LIBSSH2_SFTP* s) const { libssh2_sftp_shutdown(s); }
  };
  std::string error_text() const;

  SshConnection connection_;  // declared first: outlives the channel
  std::unique_ptr<LIBSSH2_SFTP, SftpFree> sftp_;
};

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

// The same, and the SFTP channel on the login (failing at Channel); the
// session's later waits last kReplyTimeout.
TransferResult<SftpSession> open_sftp_session(const base::Context& app,
                                              const vault::ServerRecord& server,
                                              const OpeningOptions& options);

}  // namespace varnoke::remote
