#pragma once

#include <libssh2_sftp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "remote/file_entry.h"
#include "remote/ssh_connection.h"
#include "remote/ssh_login.h"
#include "remote/transfer.h"

// An SFTP channel on an authenticated SSH session: what the SFTP backend
// (sftp_transport.h) and a download's second connection work with.
namespace varnoke::remote {

// The file type an SFTP stat's permission bits give, by libssh2's names:
// LIBSSH2_SFTP_S_IFREG for a regular file, LIBSSH2_SFTP_S_IFDIR for a folder
// and so on; nothing when the server leaves the bits out.
std::optional<unsigned long> file_type_of(const LIBSSH2_SFTP_ATTRIBUTES& attrs);

// An SFTP channel with its SSH connection. Errors are the library's texts.
// Every request waits for its answer as set_timeout() says (at first
// server_reply_limit()), however the bytes trickle in; a channel that the
// server ends fails the request waiting on it at once. A request that fails
// so leaves the connection abandoned (what follows fails at once), since
// the server is stuck or gone: it would confirm no close of the channel.
class SftpSession {
 public:
  // Takes the channel over `connection`, whose socket is then used without
  // blocking (the waits are this session's own).
  SftpSession(SshConnection connection, LIBSSH2_SFTP* sftp);
  SftpSession(SftpSession&& other) noexcept;
  SftpSession& operator=(SftpSession&&) = delete;
  // Closes the channel (a request like the others) and the connection.
  ~SftpSession();

  // The folder's entries, without the names that are never shown
  // (is_listable_name); past the bounds of a listing (listing.h), an error.
  Result<std::vector<FileEntry>> list(const std::string& folder);
  // What the server tells of a regular file: its size and, when it tells
  // it, its modification time.
  struct FileState {
    uint64_t size = 0;
    std::optional<uint64_t> modified;
    bool operator==(const FileState&) const = default;
  };
  // What the server tells of a path or an open file (links followed).
  struct PathState {
    // The file type of its permission bits (file_type_of); nothing when
    // the server leaves the bits out.
    std::optional<unsigned long> type;
    // A regular file's state, when the server tells its size.
    std::optional<FileState> file;
  };
  class File;
  // Opens `path` for reading (failing at Open). The file is read through
  // the handle the server gave: a file put in its place since (renamed over
  // it) is not the one read.
  TransferResult<File> open_file(const std::string& path);
  // The state of `path`; nothing when the server refuses to tell it (a
  // missing file). An error when it could not be asked (no answer in time).
  Result<std::optional<PathState>> path_state(const std::string& path);
  // The host key of the server this session reached.
  std::string_view host_key() const { return connection_.host_key(); }
  // The longest wait for the answer to each request from now on.
  void set_timeout(std::chrono::milliseconds limit) { reply_limit_ = limit; }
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
  // The attributes of `path` itself, a link not followed: whether it is a
  // folder (a link to a folder is none).
  Result<bool> is_folder(const std::string& path);
  Status remove_folder(const std::string& path);
  Status remove_file(const std::string& path);
  Status make_folder(const std::string& path);

 private:
  // Closes an open file or folder of the session when it goes.
  struct HandleClose {
    SftpSession* session;
    void operator()(LIBSSH2_SFTP_HANDLE* handle) const { session->close(handle); }
  };
  using Handle = std::unique_ptr<LIBSSH2_SFTP_HANDLE, HandleClose>;

  // Runs one request of the library to its end, answering what the library
  // answers. Past the request's time limit, or once the server has ended the
  // channel, it gives up (`gave_up` says so): it answers a failure (a
  // negative number or nothing) with the connection abandoned, while the
  // library still holds the request.
  template <class Call>
  auto request(Call call, bool* gave_up = nullptr) -> decltype(call());
  // Waits until the library can go on with a request, no later than
  // `deadline`; the error says why it cannot.
  Status wait_for_server(std::chrono::steady_clock::time_point deadline);
  Handle open(const std::string& path, unsigned long flags, long mode, int type);
  // Closes a handle; 0, or the library's error.
  int close(LIBSSH2_SFTP_HANDLE* handle);
  // The attributes of `path` into `attrs`, links followed (LIBSSH2_SFTP_STAT)
  // or not (LIBSSH2_SFTP_LSTAT); 0, or the library's error.
  int stat(const std::string& path, LIBSSH2_SFTP_ATTRIBUTES& attrs, int kind = LIBSSH2_SFTP_STAT);
  std::string error_text() const;

  // Whether the library's last failure was one of the SFTP exchange (a
  // status the server answered, or an answer the library did not expect),
  // the connection still whole.
  bool failed_in_exchange() const;

  SshConnection connection_;  // declared first: outlives the channel
  LIBSSH2_SFTP* sftp_;        // closed by the destructor; none once moved from
  std::chrono::milliseconds reply_limit_;
  // Why the connection was abandoned in the middle of a request.
  std::optional<std::string> broken_;
};

// A file of the session open for reading; the session outlives it.
class SftpSession::File {
 public:
  // What the server tells of the open file itself (an error when it could
  // not be asked).
  Result<PathState> state();
  // Passes the file's part `range` to `sink` piece by piece, with several
  // read requests in flight, and answers how many bytes it passed.
  // `stated_size` is the file's size as the server stated it (0: none, or a
  // file such as those under /proc that is larger than stated): no byte
  // beyond it is read, so a file that grows meanwhile comes as it stood.
  // A read the server answers with fewer bytes than asked is not the end:
  // the next asks from where it ended. Only the server's end of file at the
  // offset asked ends the part before its length.
  TransferResult<uint64_t> read(const ByteSink& sink, const FileRange& range, uint64_t stated_size);

 private:
  friend class SftpSession;
  File(SftpSession& session, Handle handle) : session_(&session), handle_(std::move(handle)) {}

  SftpSession* session_;
  Handle handle_;
};

// Logs in as log_in_ssh does and opens the SFTP channel on the login
// (failing at Channel); the session's requests then wait
// server_reply_limit() each.
TransferResult<SftpSession> open_sftp_session(const base::Context& app, const SshLogin& login,
                                              const OpeningOptions& options);

}  // namespace varnoke::remote
