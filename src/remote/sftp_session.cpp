#include "remote/sftp_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/tcp.h"
#include "remote/listing.h"
#include "remote/ssh_login.h"

namespace varnoke::remote {
namespace {

// What one read asks the library for. It keeps four times as much asked of
// the server ahead of what has been read, in requests of about 30 KB.
constexpr size_t kReadPiece = 1024 * 1024;
// The least a read of a part asks for (about one request), however near
// the part's end.
constexpr uint64_t kSmallestReadAhead = 32 * 1024;
// What one read asks for once the server has answered a read short or
// ended the file: the library then asks four times as much in a single
// request (of at most 30000 bytes), so that no request is in flight beyond
// the one at the offset reached. libssh2 1.10 keeps asking at the offsets
// it planned, past a short answer, and fails on the answer that follows.
constexpr size_t kOneRequestPiece = 30000 / 4;
// An upload keeps as many write requests in flight as the channel's window
// lets go, which is what moves a file fast over a long link. The server
// grants the window (OpenSSH: 2 MB); the acknowledgements come back a little
// after it opens again, so up to twice as much may be held, but never more
// than this, whatever window a server grants: the library keeps a copy of
// every request until it is acknowledged, and the buffer the same bytes.
constexpr size_t kMegabyte = 1024 * 1024;
constexpr size_t kMostInFlight = 8 * kMegabyte;
// What is read from the source at a time, only once the library is to be
// handed it: the bytes are still in the processor's cache when they are
// copied into requests, encrypted and sent.
constexpr size_t kWritePiece = 256 * 1024;
// The library's write requests (libssh2 1.10: 30000 bytes of the file each)
// and the most one of them takes of the channel's window with its header
// (25 bytes and a handle of at most 256).
constexpr size_t kWriteRequest = 30000;
constexpr size_t kWriteRequestCost = kWriteRequest + 25 + 256;

// The bytes of an upload from the first one the server has not
// acknowledged on, read from the source a piece at a time as they are
// wanted. It has room for twice what may be held and a piece, so that the
// bytes kept move to the front only once in a while.
class UploadBuffer {
 public:
  // Makes room for `most` bytes to be kept.
  void make_room(size_t most) {
    if (buffer_.size() < 2 * (most + kWritePiece)) buffer_.resize(2 * (most + kWritePiece));
  }
  // Reads until `wanted` bytes (at most the room made) are kept or the
  // source has ended.
  Status fill(const ByteSource& source, size_t wanted) {
    while (!ended_ && end_ - begin_ < wanted) {
      if (buffer_.size() - end_ < kWritePiece) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      auto got = source(buffer_.data() + end_, kWritePiece);
      if (!got) return got.take_error();
      ended_ = *got == 0;
      end_ += *got;
    }
    return unit;
  }
  const char* data() const { return buffer_.data() + begin_; }
  // The bytes kept; none once the source has ended and all were acknowledged.
  size_t size() const { return end_ - begin_; }
  void drop(size_t acknowledged) { begin_ += acknowledged; }

 private:
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// What a folder read leaves in the attributes' flags at the end of the
// folder. The library answers 0 both at the end and for an entry whose name
// is empty; only an entry has its attributes (32-bit flags) filled in.
constexpr unsigned long kNoEntryRead = ~0UL;

// The names of SFTP status codes (draft-ietf-secsh-filexfer).
const char* sftp_status_name(unsigned long code) {
  static const std::array<const char*, 22> names{"ok",
                                                 "end of file",
                                                 "no such file",
                                                 "permission denied",
                                                 "failure",
                                                 "bad message",
                                                 "no connection",
                                                 "connection lost",
                                                 "operation unsupported",
                                                 "invalid handle",
                                                 "no such path",
                                                 "file already exists",
                                                 "write protect",
                                                 "no media",
                                                 "no space on filesystem",
                                                 "quota exceeded",
                                                 "unknown principal",
                                                 "lock conflict",
                                                 "directory not empty",
                                                 "not a directory",
                                                 "invalid filename",
                                                 "link loop"};
  return code < names.size() ? names[code] : "unknown error";
}

// What a library call answers when it would have to wait: an error code, or
// nothing with the session's last error saying so.
bool would_block(LIBSSH2_SESSION*, long answer) {
  return answer == LIBSSH2_ERROR_EAGAIN;
}
template <class T>
bool would_block(LIBSSH2_SESSION* session, T* answer) {
  return answer == nullptr && libssh2_session_last_errno(session) == LIBSSH2_ERROR_EAGAIN;
}

bool permissions_say_folder(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  return file_type_of(attrs) == LIBSSH2_SFTP_S_IFDIR;
}

SftpSession::PathState state_of(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  SftpSession::PathState state;
  state.type = file_type_of(attrs);
  if (state.type == LIBSSH2_SFTP_S_IFREG && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0) {
    state.file = SftpSession::FileState{.size = attrs.filesize};
    if ((attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) != 0) state.file->modified = attrs.mtime;
  }
  return state;
}

}  // namespace

std::optional<unsigned long> file_type_of(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  if ((attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) == 0) return std::nullopt;
  return attrs.permissions & LIBSSH2_SFTP_S_IFMT;
}

SftpSession::SftpSession(SshConnection connection, LIBSSH2_SFTP* sftp)
    : connection_(std::move(connection)), sftp_(sftp), reply_limit_(server_reply_limit()) {
  connection_.set_blocking(false);
}

SftpSession::SftpSession(SftpSession&& other) noexcept
    : connection_(std::move(other.connection_)),
      sftp_(std::exchange(other.sftp_, nullptr)),
      reply_limit_(other.reply_limit_),
      broken_(std::move(other.broken_)) {}

SftpSession::~SftpSession() {
  if (sftp_ == nullptr) return;
  // The close of the channel waits for the server's confirmation like any
  // request; one that does not come leaves the connection abandoned, and
  // the second try then frees the channel at once.
  bool gave_up = false;
  request([&] { return libssh2_sftp_shutdown(sftp_); }, &gave_up);
  if (gave_up) libssh2_sftp_shutdown(sftp_);
}

template <class Call>
auto SftpSession::request(Call call, bool* gave_up) -> decltype(call()) {
  LIBSSH2_SESSION* session = connection_.session();
  const auto deadline = std::chrono::steady_clock::now() + reply_limit_;
  for (;;) {
    auto answer = call();
    if (!would_block(session, answer)) return answer;
    if (Status waited = wait_for_server(deadline); !waited) {
      broken_ = waited.error();
      abandon();
      if (gave_up != nullptr) *gave_up = true;
      if constexpr (std::is_pointer_v<decltype(answer)>) {
        return nullptr;
      } else {
        return LIBSSH2_ERROR_TIMEOUT;
      }
    }
  }
}

Status SftpSession::wait_for_server(std::chrono::steady_clock::time_point deadline) {
  // libssh2 1.10 reads the end of the channel as "nothing yet": a request
  // whose answer can no longer come would wait for its whole time limit.
  if (libssh2_channel_eof(libssh2_sftp_get_channel(sftp_)) == 1) {
    return make_error("channel closed by the SFTP server");
  }
  return connection_.wait_for_socket(connection_.blocked_on(), deadline);
}

SftpSession::Handle SftpSession::open(const std::string& path, unsigned long flags, long mode,
                                      int type) {
  return Handle(request([&] {
                  return libssh2_sftp_open_ex(
                      sftp_, path.data(), static_cast<unsigned>(path.size()), flags, mode, type);
                }),
                HandleClose{this});
}

int SftpSession::close(LIBSSH2_SFTP_HANDLE* handle) {
  bool gave_up = false;
  const int closed = request([&] { return libssh2_sftp_close_handle(handle); }, &gave_up);
  // The library still holds a handle whose close was given up: on the
  // connection abandoned since, this try fails at once and frees it.
  if (gave_up) libssh2_sftp_close_handle(handle);
  return closed;
}

int SftpSession::stat(const std::string& path, LIBSSH2_SFTP_ATTRIBUTES& attrs, int kind) {
  return request([&] {
    return libssh2_sftp_stat_ex(sftp_, path.data(), static_cast<unsigned>(path.size()), kind,
                                &attrs);
  });
}

std::string SftpSession::error_text() const {
  if (broken_) return *broken_;
  LIBSSH2_SESSION* session = connection_.session();
  if (libssh2_session_last_errno(session) == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    // A code of 0 ("ok") is no status of the server: the library itself
    // refused what came, and its words say what.
    const unsigned long code = libssh2_sftp_last_error(sftp_);
    if (code != LIBSSH2_FX_OK) {
      return "[SFTP(" + std::to_string(code) + ")] " + sftp_status_name(code);
    }
  }
  return ssh_error_text(session);
}

bool SftpSession::failed_in_exchange() const {
  return !broken_ &&
         libssh2_session_last_errno(connection_.session()) == LIBSSH2_ERROR_SFTP_PROTOCOL;
}

void SftpSession::abandon() {
  platform::shut_down(connection_.socket());
}

Result<std::vector<FileEntry>> SftpSession::list(const std::string& folder) {
  Handle dir = open(folder, 0, 0, LIBSSH2_SFTP_OPENDIR);
  if (!dir) return make_error(error_text());
  std::vector<FileEntry> entries;
  std::string name(64 * 1024, '\0');
  size_t name_bytes = 0;  // of the names kept, each held twice (name and path)
  for (;;) {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    attrs.flags = kNoEntryRead;
    const int n = request([&] {
      return libssh2_sftp_readdir_ex(dir.get(), name.data(), name.size(), nullptr, 0, &attrs);
    });
    if (n < 0) return make_error(error_text());
    if (n == 0 && attrs.flags == kNoEntryRead) break;
    FileEntry entry;
    entry.name = base::utf8_lossy(std::string_view(name.data(), static_cast<size_t>(n)));
    if (!is_listable_name(entry.name)) continue;
    if (entries.size() == kMaxListingEntries) return make_error(too_many_entries_text());
    name_bytes += 2 * entry.name.size();
    if (name_bytes > kMaxListingBytes) return make_error(listing_too_large_text());
    entry.path = join_path(folder, entry.name);
    entry.is_dir = permissions_say_folder(attrs);
    entry.size = (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0 ? attrs.filesize : 0;
    entry.last_modified = (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) != 0 ? attrs.mtime : 0;
    entries.push_back(std::move(entry));
  }
  return entries;
}

TransferResult<SftpSession::File> SftpSession::open_file(const std::string& path) {
  Handle file = open(path, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
  if (!file) return TransferError{TransferStep::Open, error_text()};
  return File(*this, std::move(file));
}

Result<SftpSession::PathState> SftpSession::File::state() {
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (session_->request([&] { return libssh2_sftp_fstat_ex(handle_.get(), &attrs, 0); }) != 0) {
    return make_error(session_->error_text());
  }
  return state_of(attrs);
}

TransferResult<uint64_t> SftpSession::File::read(const ByteSink& sink, const FileRange& range,
                                                 uint64_t stated_size) {
  LIBSSH2_SFTP_HANDLE* file = handle_.get();
  libssh2_sftp_seek64(file, range.offset);
  // The part ends at its length and, where the server stated a size, there:
  // the file is taken as it stood then, whatever it grew by since.
  std::optional<uint64_t> length = range.length;
  if (stated_size > 0) {
    const uint64_t to_stated = stated_size - std::min(stated_size, range.offset);
    length = std::min(length.value_or(to_stated), to_stated);
  }
  std::vector<char> piece(kReadPiece);
  uint64_t passed = 0;
  // Whether only the request at the offset reached is in flight: from the
  // first short answer or end of file on, since an answer for an offset
  // further on no longer says where the file ends.
  bool one_request = false;
  for (;;) {
    size_t ask = piece.size();
    if (length) {
      const uint64_t left = *length - passed;
      if (left == 0) return passed;
      // The library asks the server for four times what one read takes:
      // near the end of the part, less, so that it asks for nothing past it.
      ask = static_cast<size_t>(std::min<uint64_t>(
          left, std::max<uint64_t>(std::min<uint64_t>(ask, left / 4), kSmallestReadAhead)));
    }
    if (one_request) ask = std::min(ask, kOneRequestPiece);
    const uint64_t at = range.offset + passed;
    const ssize_t n = session_->request([&] { return libssh2_sftp_read(file, piece.data(), ask); });
    // What the library passed on before it failed (an answer out of step
    // with its plan comes after the ones it took) is the file's all the same.
    const uint64_t now_at = libssh2_sftp_tell64(file);
    const size_t took =
        n >= 0 ? static_cast<size_t>(n)
               : static_cast<size_t>(std::min<uint64_t>(now_at > at ? now_at - at : 0, ask));
    if (took > 0) {
      if (auto taken = sink(std::string_view(piece.data(), took)); !taken) {
        session_->abandon();
        return TransferError{TransferStep::Local, taken.error()};
      }
      passed += took;
    }
    if (n > 0) continue;
    if (n < 0 && (one_request || !session_->failed_in_exchange())) {
      TransferError error{TransferStep::Remote, session_->error_text()};
      session_->abandon();
      return error;
    }
    if (n == 0 && one_request) return passed;  // the end, at the offset asked
    // A short answer met, or an end of file that may have answered a request
    // further on: the requests in flight are dropped, and the file is asked
    // again from where it stands, one request at a time.
    one_request = true;
    libssh2_sftp_seek64(file, range.offset + passed);
  }
}

Result<std::optional<SftpSession::PathState>> SftpSession::path_state(const std::string& path) {
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  const int asked = stat(path, attrs);
  // The server's refusal says no more than that; any other failure leaves
  // nothing to go on with.
  if (asked == LIBSSH2_ERROR_SFTP_PROTOCOL) return std::optional<PathState>();
  if (asked != 0) return make_error(error_text());
  return std::optional(state_of(attrs));
}

TransferStatus SftpSession::write_file(const std::string& path, const ByteSource& source) {
  Handle file = open(path, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644,
                     LIBSSH2_SFTP_OPENFILE);
  if (!file) return TransferError{TransferStep::Open, error_text()};
  LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(sftp_);
  UploadBuffer pending;
  size_t most_held = 0;  // grows with the largest window the server has granted
  size_t held = 0;       // the bytes from the first one not acknowledged that the library holds
  for (;;) {
    const size_t window = libssh2_channel_window_write(channel);
    // In whole MB: a window a few bytes larger later moves nothing.
    const size_t twice_in_mb = (2 * window + kMegabyte - 1) / kMegabyte * kMegabyte;
    if (const size_t most = std::clamp(twice_in_mb, kWriteRequest, kMostInFlight);
        most > most_held) {
      most_held = most;
      pending.make_room(most_held);
    }
    // The library is handed what it holds already and as many further
    // requests as the channel's window lets it send now. It counts no
    // acknowledgement while a request waits for the window, so a request
    // beyond it would hold up the whole pipeline until the window opens.
    // Holding none, it gets one request all the same and waits for the
    // window itself.
    size_t wanted = std::min(held + window / kWriteRequestCost * kWriteRequest, most_held);
    if (wanted == 0) wanted = kWriteRequest;
    if (auto filled = pending.fill(source, wanted); !filled) {
      abandon();
      return TransferError{TransferStep::Local, filled.error()};
    }
    if (pending.size() == 0) break;
    const size_t give = std::min(pending.size(), wanted);
    const ssize_t n = request([&] { return libssh2_sftp_write(file.get(), pending.data(), give); });
    if (n < 0) {
      TransferError error{TransferStep::Remote, error_text()};
      abandon();
      return error;
    }
    held = std::max(held, give) - static_cast<size_t>(n);
    pending.drop(static_cast<size_t>(n));
  }
  // The server may still refuse the file at its close (a write it could
  // only finish then): that is a failed upload.
  if (close(file.release()) != 0) {
    return TransferError{TransferStep::Remote, error_text()};
  }
  return unit;
}

Result<bool> SftpSession::is_folder(const std::string& path) {
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (stat(path, attrs, LIBSSH2_SFTP_LSTAT) != 0) return make_error(error_text());
  return permissions_say_folder(attrs);
}

Status SftpSession::remove_folder(const std::string& path) {
  if (request([&] {
        return libssh2_sftp_rmdir_ex(sftp_, path.data(), static_cast<unsigned>(path.size()));
      }) != 0) {
    return make_error(error_text());
  }
  return unit;
}

Status SftpSession::remove_file(const std::string& path) {
  if (request([&] {
        return libssh2_sftp_unlink_ex(sftp_, path.data(), static_cast<unsigned>(path.size()));
      }) != 0) {
    return make_error(error_text());
  }
  return unit;
}

Status SftpSession::make_folder(const std::string& path) {
  if (request([&] {
        return libssh2_sftp_mkdir_ex(sftp_, path.data(), static_cast<unsigned>(path.size()), 0755);
      }) != 0) {
    return make_error(error_text());
  }
  return unit;
}

TransferResult<SftpSession> open_sftp_session(const base::Context& app, const SshLogin& login,
                                              const OpeningOptions& options) {
  auto logged_in = log_in_ssh(app, login, options);
  if (!logged_in) return std::move(logged_in).error();
  SshConnection connection = std::move(logged_in).value();
  if (auto armed = connection.limit_next_wait(); !armed) {
    return TransferError{TransferStep::Channel, armed.error()};
  }
  LIBSSH2_SFTP* sftp = libssh2_sftp_init(connection.session());
  if (sftp == nullptr) {
    TransferError error{TransferStep::Channel, connection.last_error()};
    // The library still holds the channel it opened for SFTP and would wait
    // for the server to confirm its close when it is released: a server that
    // did not answer would be waited for once more.
    platform::shut_down(connection.socket());
    return error;
  }
  return SftpSession(std::move(connection), sftp);
}

}  // namespace varnoke::remote
