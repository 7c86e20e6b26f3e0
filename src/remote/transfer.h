#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/result.h"

// How a file moves between this computer and a server: in pieces, through a
// sink that takes the bytes that arrive and a source that gives the bytes to
// send, so that a transfer holds only a few of them at a time. A failure,
// of the opening as of the transfer, tells the step it happened at.
namespace varnoke::remote {

// Time limits of FTP and SSH alike: connecting, and every later wait for the
// server.
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kReplyTimeout{30};

// How long an SFTP request, or a whole FTP reply, waits for its answer:
// kReplyTimeout, or the milliseconds that VARNOKE_TEST_REPLY_LIMIT_MS sets
// (the tests shorten it with that variable).
std::chrono::milliseconds server_reply_limit();

// How long opening a connection, and logging in on it, may wait for the
// server: each wait at most `each_wait` and, when there is a deadline,
// nothing past it.
struct WaitLimit {
  std::chrono::milliseconds each_wait = kReplyTimeout;
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // How long the next wait may last; nothing once the deadline has passed.
  std::optional<std::chrono::milliseconds> next_wait() const;
};

// Takes the next piece of a file; an error stops the transfer.
using ByteSink = std::function<Status(std::string_view bytes)>;
// Fills at most `size` bytes at `buffer` and answers how many; 0 at the end.
using ByteSource = std::function<Result<size_t>(char* buffer, size_t size)>;

// A part of a file: `length` bytes from `offset` on, or up to its end.
struct FileRange {
  uint64_t offset = 0;
  std::optional<uint64_t> length;
};

// Where opening a session to a server, or an operation on its files, failed.
enum class TransferStep {
  // Opening:
  NotFound,   // no vault server has the id (no text)
  Lookup,     // the vault could not give the server (its own text)
  Protocol,   // the server's protocol is none spoken here (no text)
  Connect,    // name resolution, the TCP connection or FTP's greeting
  Session,    // the SSH library could not make a session
  Handshake,  // the SSH handshake failed, or the host key was refused
  Login,      // the server refused the login
  Channel,    // the SFTP channel could not be opened on the login
  // The files:
  Setup,         // preparing the connection for it (FTP's binary mode)
  Open,          // reaching the remote file or folder (opening it, asking its type)
  Remote,        // the server's side of the transfer (reading, writing, closing)
  Local,         // the sink or source on this computer's side
  RemoveFile,    // the server refused to remove a file
  RemoveFolder,  // the server refused to remove a folder
};

// A failure and the step it happened at. The text is the server's, the
// library's or the sink's or source's own, without the command's words.
struct TransferError {
  TransferStep step;
  std::string text;
};

template <class T>
using TransferResult = Failable<T, TransferError>;
using TransferStatus = TransferResult<Unit>;

// How a session to a server is opened.
struct OpeningOptions {
  // Over SSH, how long the connecting, the login and the channel's opening
  // may wait; the session's later waits last server_reply_limit() each.
  WaitLimit login_limit;
  // Over SSH, the password alone: a stored private key is not tried.
  bool password_only = false;
};

// What a remote path that is not a regular file is, as the server tells it.
enum class RemoteKind { Folder, Pipe, Device, Socket, Other };

// Why a download refuses a remote path of `kind`: "không phải là một file
// thường (FIFO)". Only a regular file is read: a named pipe would hold the
// server's open, and this command with it, until a writer came, and a device
// such as /dev/zero would never end.
std::string not_regular_remote_text(RemoteKind kind);

// Why a download fails whose file changed on the server in a way that no
// moment of it matches: "file đã bị thay đổi trên máy chủ trong lúc tải về:
// <path>" (a file cut while it was read, which ends before the size stated
// when the download began). A file that only grows is taken as it stood
// when the download began.
std::string remote_file_changed_text(const std::string& path);

// The source of an upload from an open local file: exactly the bytes it
// held at the open (`at_open`, its state then), which it must still hold at
// the end. A file stated as 0 bytes (as those under /proc) is read to its
// end, as is one whose stated size is only a placeholder (under /sys: its
// reads end short, and the same size and time are stated again). A file cut
// or rewritten meanwhile (a log being rotated) fails with "file đã bị thay
// đổi trong lúc tải lên: <path>", since it would arrive as a file that never
// existed.
ByteSource unchanged_file_source(int fd, const base::FileInfo& at_open, const std::string& path);

}  // namespace varnoke::remote
