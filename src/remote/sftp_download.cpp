#include "remote/sftp_download.h"

#include <mutex>
#include <optional>
#include <thread>

namespace varnoke::remote {
namespace {

// Files from this size on come in two halves.
constexpr uint64_t kSplitFrom = 32 * 1024 * 1024;
// How long each step of the second connection's login may wait: a server
// that lets the first connection in but not a second one quickly is read
// over the first alone.
constexpr std::chrono::seconds kSecondLoginLimit{5};

// What the two halves share: the first failure (the one reported; the
// other half's failure after it is only its interruption) and both halves'
// connections, so that a failure on either side stops the other.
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

// What became of the second half.
enum class SecondHalf {
  NotMade,  // no second connection, or none to the server and file the first reached
  Failed,   // it failed; the failure is the halves'
  Empty,    // it read nothing: the file ended at its half
  Read,     // it read bytes past the half
};

// The second half: [from, end of file) over a connection of its own, made
// only when it leads to what the first one reached: the same host key (a
// key recorded for the host but another one is not taken) and the same file,
// of the size and time that the first connection found.
SecondHalf read_second_half(const base::Context& app, const vault::ServerRecord& server,
                            const std::string& remote_path, uint64_t from,
                            std::string_view first_key, const SftpSession::FileState& first_state,
                            DownloadTarget& target, Halves& halves) {
  auto session = open_sftp_session(app, server, {.login_limit = kSecondLoginLimit});
  if (!session || session->host_key() != first_key ||
      session->path_state(remote_path).value_or(SftpSession::PathState{}).file != first_state ||
      !halves.publish_second(&*session)) {
    return SecondHalf::NotMade;
  }
  auto read = session->read_file(remote_path, target.sink_from(from), {from, {}});
  halves.withdraw_second();
  if (!read) {
    halves.fail(std::move(read).error());
    return SecondHalf::Failed;
  }
  return *read > 0 ? SecondHalf::Read : SecondHalf::Empty;
}

// What a path whose permission bits give the file type `type` is, when it
// is not a regular file.
std::optional<RemoteKind> not_regular_kind(unsigned long type) {
  switch (type) {
    case 0x8000:
      return std::nullopt;
    case 0x4000:
      return RemoteKind::Folder;
    case 0x1000:
      return RemoteKind::Pipe;
    case 0x2000:
    case 0x6000:
      return RemoteKind::Device;
    case 0xC000:
      return RemoteKind::Socket;
    default:
      return RemoteKind::Other;
  }
}

}  // namespace

TransferStatus download_sftp(const base::Context& app, const vault::ServerRecord& server,
                             SftpSession& session, const std::string& remote_path,
                             DownloadTarget& target) {
  // Asked before the open, which a named pipe would hold up. A server that
  // tells no type leaves it to the open and the reads.
  const auto path = session.path_state(remote_path);
  if (path && path->type) {
    if (auto kind = not_regular_kind(*path->type)) {
      return TransferError{TransferStep::Open, not_regular_remote_text(*kind)};
    }
  }
  const auto state = path ? path->file : std::nullopt;
  if (!state || state->size < kSplitFrom) {
    auto read = session.read_file(remote_path, target.sink_from(0));
    if (!read) return std::move(read).error();
    return unit;
  }
  const uint64_t half = state->size / 2;
  const std::string first_key(session.host_key());
  Halves halves(session);
  SecondHalf second_read = SecondHalf::NotMade;
  uint64_t first_read = 0;
  {
    std::jthread second([&] {
      second_read =
          read_second_half(app, server, remote_path, half, first_key, *state, target, halves);
    });
    auto read = session.read_file(remote_path, target.sink_from(0), {0, half});
    if (read) {
      first_read = *read;
    } else {
      halves.fail(std::move(read).error());
    }
  }
  if (auto failure = halves.failure()) return std::move(*failure);
  const bool shrank = first_read < half;
  if (second_read == SecondHalf::NotMade) {
    // No second connection: this one reads the rest.
    if (shrank) return unit;  // that was all of it
    auto rest = session.read_file(remote_path, target.sink_from(half), {half, {}});
    if (!rest) return std::move(rest).error();
    return unit;
  }
  if (shrank && second_read == SecondHalf::Read) {
    // The file shrank below its half and grew again while it was read.
    return TransferError{TransferStep::Remote, "the file changed while it was read"};
  }
  return unit;
}

}  // namespace varnoke::remote
