#include "remote/sftp_download.h"

#include <future>
#include <mutex>
#include <optional>
#include <string_view>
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
// What both halves read before the half, to show that they read one file.
constexpr uint64_t kSeam = 64 * 1024;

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

// What the second half did: the bytes it passed to the target from the
// half on, whether it read to the end of the file, and the bytes it read
// just before the half (the seam), which the first half read too.
struct SecondHalf {
  uint64_t written = 0;
  bool whole = false;
  std::string seam;
};

// The second half: [half, end of file) over a connection of its own, read
// from `kSeam` bytes before the half on. Its connection logs in while the
// first one opens the file, and opens the file as soon as it is in, so that
// little time parts the two openings. It may not lead to what the first one
// reached (the same host key: a key recorded for the host but another one
// is not taken; a file whose handle states the size and time that the
// first one's did, `first`): then it reads nothing. Its bytes are the file's
// only where its seam is the first half's too (download_sftp checks that);
// it may fail midway, and the first connection reads whatever it did not.
// Only a failure to write here fails the download.
SecondHalf read_second_half(const base::Context& app, const SshLogin& login,
                            const std::string& remote_path, std::string_view first_key,
                            std::future<std::optional<SftpSession::FileState>> first,
                            DownloadTarget& target, Halves& halves) {
  const WaitLimit limit{kSecondWaitLimit, std::chrono::steady_clock::now() + kSecondLoginLimit};
  auto session = open_sftp_session(app, login, {.login_limit = limit});
  if (!session) return {};
  session->set_timeout(kSecondWaitLimit);
  std::optional<SftpSession::File> file;
  std::optional<SftpSession::PathState> own;
  if (session->host_key() == first_key) {
    if (auto opened = session->open_file(remote_path)) {
      file.emplace(std::move(opened).value());
      if (auto asked = file->state()) own = *asked;
    }
  }
  const std::optional<SftpSession::FileState> state = first.get();
  if (!own || !state || own->file != state || !halves.publish_second(&*session)) {
    session->abandon();  // released without waiting for a server that may be silent
    return {};
  }
  const uint64_t half = state->size / 2;
  uint64_t at = half - std::min(kSeam, half);
  SecondHalf done;
  ByteSink to_target = target.sink_from(half);
  auto read = file->read(
      [&](std::string_view bytes) -> Status {
        if (at < half) {
          const size_t seam = static_cast<size_t>(std::min<uint64_t>(bytes.size(), half - at));
          done.seam.append(bytes.substr(0, seam));
          bytes.remove_prefix(seam);
          at += seam;
        }
        if (bytes.empty()) return unit;
        if (auto taken = to_target(bytes); !taken) return taken;
        done.written += bytes.size();
        return unit;
      },
      {half - std::min(kSeam, half), {}}, state->size);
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

// The end of a download through `file` that passed `received` bytes of a
// file stated as `stated` (nothing: no size told) when it was opened. A
// read that ended before that size met the file cut meanwhile, and what
// arrived never stood on the server as one file, unless the server states
// the same size and time for it again now: then that size was only a
// placeholder (as for files under /sys), and what was read is the file. A
// stated 0 is read to its end.
TransferStatus end_of_download(SftpSession::File& file, const std::string& path,
                               const std::optional<SftpSession::FileState>& stated,
                               uint64_t received) {
  if (!stated || received >= stated->size) return unit;
  auto now = file.state();
  if (!now) return TransferError{TransferStep::Remote, now.error()};
  if (now->file == stated) return unit;
  return TransferError{TransferStep::Remote, remote_file_changed_text(path)};
}

}  // namespace

TransferStatus download_sftp(const base::Context& app, const SshLogin& login, SftpSession& session,
                             const std::string& remote_path, DownloadTarget& target) {
  // Asked before the open, which a named pipe would hold up. A server that
  // tells no type leaves it to the open and the reads.
  auto asked = session.path_state(remote_path);
  if (!asked) return TransferError{TransferStep::Open, asked.error()};
  if (const auto& path = *asked; path && path->type) {
    if (auto kind = not_regular_kind(*path->type)) {
      return TransferError{TransferStep::Open, not_regular_remote_text(*kind)};
    }
  }
  // A large file's second connection logs in while this one opens the file.
  Halves halves(session);
  SecondHalf second;
  std::promise<std::optional<SftpSession::FileState>> opened;
  std::jthread helper;
  if (*asked && (*asked)->file && (*asked)->file->size >= kSplitFrom) {
    helper = std::jthread([&, first_key = std::string(session.host_key()),
                           first = opened.get_future()]() mutable {
      second =
          read_second_half(app, login, remote_path, first_key, std::move(first), target, halves);
    });
  }
  // The file is read through this one handle to its end, and its state is
  // that of what is read, whatever is renamed over its path meanwhile.
  auto file = session.open_file(remote_path);
  std::optional<Result<SftpSession::PathState>> stated;
  if (file) stated = file->state();
  // A file never takes more than the size stated for it (when one is).
  const auto state = stated && *stated ? (*stated)->file : std::optional<SftpSession::FileState>();
  opened.set_value(state);
  if (!file) return std::move(file).error();
  if (!*stated) return TransferError{TransferStep::Open, stated->error()};
  if ((*stated)->type) {
    if (auto kind = not_regular_kind(*(*stated)->type)) {
      return TransferError{TransferStep::Open, not_regular_remote_text(*kind)};
    }
  }
  if (!state || state->size < kSplitFrom || !helper.joinable()) {
    auto read = file->read(target.sink_from(0), {}, state ? state->size : 0);
    if (!read) return std::move(read).error();
    return end_of_download(*file, remote_path, state, *read);
  }
  const uint64_t half = state->size / 2;
  const uint64_t seam_from = half - std::min(kSeam, half);
  std::string seam;  // this half's bytes from seam_from on
  uint64_t first_read = 0;
  {
    ByteSink to_target = target.sink_from(0);
    auto read = file->read(
        [&](std::string_view bytes) -> Status {
          const uint64_t end = first_read + bytes.size();
          if (end > seam_from) {
            seam.append(
                bytes.substr(static_cast<size_t>(seam_from - std::min(seam_from, first_read))));
          }
          if (auto taken = to_target(bytes); !taken) return taken;
          first_read = end;
          return unit;
        },
        {0, half}, state->size);
    if (!read) halves.fail(std::move(read).error());
    helper = {};  // the second half is done
  }
  if (auto failure = halves.failure()) return std::move(*failure);
  if (first_read < half) {
    // The file ended below its half while it was read; the second half's
    // bytes beyond a gap can be no part of it.
    if (second.written > 0) {
      return TransferError{TransferStep::Remote, remote_file_changed_text(remote_path)};
    }
    return end_of_download(*file, remote_path, state, first_read);
  }
  // The second handle's bytes are this file's only where both read the
  // same bytes before the half: a file of the same size and time put in
  // place of this one before the second handle was opened differs there.
  const bool same_file = second.seam.size() == seam.size() && second.seam == seam;
  if (same_file && second.whole) {
    return end_of_download(*file, remote_path, state, half + second.written);
  }
  // No second connection, one that reached another file, or one that
  // stopped midway: this handle reads the rest.
  const uint64_t rest_from = half + (same_file ? second.written : 0);
  auto rest = file->read(target.sink_from(rest_from), {rest_from, {}}, state->size);
  if (!rest) return std::move(rest).error();
  const uint64_t end = rest_from + *rest;
  // Bytes of another file left beyond where this one ended.
  if (!same_file && end < half + second.written) {
    return TransferError{TransferStep::Remote, remote_file_changed_text(remote_path)};
  }
  return end_of_download(*file, remote_path, state, end);
}

}  // namespace varnoke::remote
