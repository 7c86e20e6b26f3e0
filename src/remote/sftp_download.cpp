#include "remote/sftp_download.h"

#include <mutex>
#include <optional>
#include <thread>

namespace varnoke::remote {
namespace {

// Files from this size on come in two halves.
constexpr uint64_t kSplitFrom = 32 * 1024 * 1024;
// How long the second connection's login may take in all, and how long it
// may then wait for the server at a time: a server that lets the first
// connection in but not a second one quickly, or that stalls the second, is
// read over the first alone.
constexpr std::chrono::seconds kSecondLoginLimit{5};
constexpr std::chrono::seconds kSecondWaitLimit{5};

// What the two halves share: the first failure (the one reported; the
// other half's failure after it is only its interruption) and both halves'
// connections, so that a failure that ends the download (any of the first
// half's, a failure to write the second half's) stops the other half.
class Halves {
 public:
  explicit Halves(SftpSession& first) : first_(first) {}

  // Records a failure; the first one is kept and both halves are stopped
  // (the failed one has stopped already).
  void fail(TransferError error) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    stopped_ = true;
    first_.abandon();
    if (second_ != nullptr) second_->abandon();
  }
  // Publishes the second half's connection; false when the first half has
  // already failed (the second then does nothing).
  bool publish_second(SftpSession* second) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    second_ = second;
    return true;
  }
  // The second half's connection is about to go.
  void withdraw_second() {
    std::lock_guard lock(mutex_);
    second_ = nullptr;
  }
  // The first failure, once both halves are done.
  std::optional<TransferError> failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  SftpSession& first_;
  std::mutex mutex_;
  std::optional<TransferError> failure_;
  bool stopped_ = false;
  SftpSession* second_ = nullptr;
};

// What the second half did: the bytes it passed to the target from its
// start on, and whether it read to the end of the file.
struct SecondHalf {
  uint64_t read = 0;
  bool whole = false;
};

// The second half: [from, end of file) over a connection of its own. Its
// connection may not be made, or not lead to what the first one reached
// (the same host key: a key recorded for the host but another one is not
// taken; the same file, of the size and time that the first connection
// found), and it may fail midway: the first connection reads whatever it did
// not. Only a failure to write here fails the download.
SecondHalf read_second_half(const base::Context& app, const vault::ServerRecord& server,
                            const std::string& remote_path, uint64_t from,
                            std::string_view first_key, const SftpSession::FileState& first_state,
                            DownloadTarget& target, Halves& halves) {
  const WaitLimit login{kSecondWaitLimit, std::chrono::steady_clock::now() + kSecondLoginLimit};
  auto session = open_sftp_session(app, ssh_login_of(server), {.login_limit = login});
  if (!session) return {};
  session->set_timeout(kSecondWaitLimit);
  std::optional<SftpSession::PathState> state;
  if (session->host_key() == first_key) {
    if (auto asked = session->path_state(remote_path)) state = *asked;
  }
  if (!state || state->file != first_state || !halves.publish_second(&*session)) {
    session->abandon();  // released without waiting for a server that may be silent
    return {};
  }
  SecondHalf done;
  ByteSink sink = target.sink_from(from);
  auto read = session->read_file(
      remote_path,
      [&](std::string_view bytes) -> Status {
        if (auto taken = sink(bytes); !taken) return taken;
        done.read += bytes.size();
        return unit;
      },
      {from, {}}, first_state.size);
  halves.withdraw_second();
  done.whole = static_cast<bool>(read);
  if (!read) {
    session->abandon();
    if (read.error().step == TransferStep::Local) halves.fail(std::move(read).error());
  }
  return done;
}

// What a path of the file type `type` (file_type_of) is, when it is not a
// regular file.
std::optional<RemoteKind> not_regular_kind(unsigned long type) {
  switch (type) {
    case LIBSSH2_SFTP_S_IFREG:
      return std::nullopt;
    case LIBSSH2_SFTP_S_IFDIR:
      return RemoteKind::Folder;
    case LIBSSH2_SFTP_S_IFIFO:
      return RemoteKind::Pipe;
    case LIBSSH2_SFTP_S_IFCHR:
    case LIBSSH2_SFTP_S_IFBLK:
      return RemoteKind::Device;
    case LIBSSH2_SFTP_S_IFSOCK:
      return RemoteKind::Socket;
    default:
      return RemoteKind::Other;
  }
}

// The end of a download that passed `received` bytes of a file stated as
// `stated` (nothing: no size told) when it began. A read that ended before
// that size met the file cut meanwhile, and what arrived never stood on the
// server as one file, unless the server states the same size and time again
// now: then that size was only a placeholder (as for files under /sys), and
// what was read is the file. A stated 0 is read to its end.
TransferStatus end_of_download(SftpSession& session, const std::string& path,
                               const std::optional<SftpSession::FileState>& stated,
                               uint64_t received) {
  if (!stated || received >= stated->size) return unit;
  auto now = session.path_state(path);
  if (!now) return TransferError{TransferStep::Remote, now.error()};
  if (*now && (*now)->file == stated) return unit;
  return TransferError{TransferStep::Remote, remote_file_changed_text(path)};
}

}  // namespace

TransferStatus download_sftp(const base::Context& app, const vault::ServerRecord& server,
                             SftpSession& session, const std::string& remote_path,
                             DownloadTarget& target) {
  // Asked before the open, which a named pipe would hold up. A server that
  // tells no type leaves it to the open and the reads.
  auto asked = session.path_state(remote_path);
  if (!asked) return TransferError{TransferStep::Open, asked.error()};
  const std::optional<SftpSession::PathState>& path = *asked;
  if (path && path->type) {
    if (auto kind = not_regular_kind(*path->type)) {
      return TransferError{TransferStep::Open, not_regular_remote_text(*kind)};
    }
  }
  // A file never takes more than the size stated for it (when one is).
  const auto state = path ? path->file : std::nullopt;
  if (!state || state->size < kSplitFrom) {
    auto read = session.read_file(remote_path, target.sink_from(0), {}, state ? state->size : 0);
    if (!read) return std::move(read).error();
    return end_of_download(session, remote_path, state, *read);
  }
  const uint64_t half = state->size / 2;
  const std::string first_key(session.host_key());
  Halves halves(session);
  SecondHalf second;
  uint64_t first_read = 0;
  {
    std::jthread helper([&] {
      second = read_second_half(app, server, remote_path, half, first_key, *state, target, halves);
    });
    auto read = session.read_file(remote_path, target.sink_from(0), {0, half}, state->size);
    if (read) {
      first_read = *read;
    } else {
      halves.fail(std::move(read).error());
    }
  }
  if (auto failure = halves.failure()) return std::move(*failure);
  if (first_read < half) {
    // The file ended below its half while it was read; the second half's
    // bytes beyond a gap can be no part of it.
    if (second.read > 0) {
      return TransferError{TransferStep::Remote, remote_file_changed_text(remote_path)};
    }
    return end_of_download(session, remote_path, state, first_read);
  }
  if (second.whole) return end_of_download(session, remote_path, state, half + second.read);
  // No second connection, or it stopped midway: this one reads the rest.
  const uint64_t rest_from = half + second.read;
  auto rest =
      session.read_file(remote_path, target.sink_from(rest_from), {rest_from, {}}, state->size);
  if (!rest) return std::move(rest).error();
  return end_of_download(session, remote_path, state, rest_from + *rest);
}

}  // namespace varnoke::remote
