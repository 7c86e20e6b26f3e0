#include "remote/ssh_connection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <span>

#include "base/fd_io.h"
#include "platform/tcp.h"
#include "remote/known_hosts.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// Why a call failed that the server did not answer in time, in the words of
// the library's own time-out.
std::string timed_out_text() {
  return "[Session(" + std::to_string(LIBSSH2_ERROR_TIMEOUT) + ")] Timed out waiting on socket";
}

// How long the library is left to look again when it waits for nothing on
// the socket, as its own waits do.
constexpr std::chrono::seconds kLookAgain{1};

}  // namespace

std::string ssh_error_text(LIBSSH2_SESSION* session) {
  char* message = nullptr;
  int length = 0;
  const int code = libssh2_session_last_error(session, &message, &length, 0);
  return "[Session(" + std::to_string(code) + ")] " +
         (message != nullptr ? std::string(message, static_cast<size_t>(length)) : std::string());
}

SshConnection::SshConnection(base::UniqueFd socket, LIBSSH2_SESSION* session)
    : socket_(std::move(socket)), session_(session) {}

SshConnection::~SshConnection() {
  if (session_) set_blocking(true);
}

TransferResult<SshConnection> SshConnection::open(const std::string& host, uint16_t port,
                                                  const fs::path& known_hosts, WaitLimit limit) {
  init_library();
  const auto connect_wait = limit.next_wait();
  if (!connect_wait) return TransferError{TransferStep::Connect, base::os_error_message(ETIMEDOUT)};
  auto socket = platform::tcp_connect(
      host, port, std::min<std::chrono::milliseconds>(kConnectTimeout, *connect_wait));
  if (!socket) return TransferError{TransferStep::Connect, socket.error()};
  LIBSSH2_SESSION* raw = libssh2_session_init();
  if (raw == nullptr) {
    return TransferError{TransferStep::Session, "Unable to create an SSH session"};
  }
  SshConnection connection(std::move(*socket), raw);
  connection.set_blocking(true);
  connection.limit_ = limit;
  if (auto armed = connection.limit_next_wait(); !armed) {
    return TransferError{TransferStep::Handshake, armed.error()};
  }
  if (libssh2_session_handshake(raw, connection.socket()) != 0) {
    if (libssh2_session_last_errno(raw) == LIBSSH2_ERROR_KEX_FAILURE) {
      if (auto changed = unusable_changed_key(host, port, known_hosts)) {
        return TransferError{TransferStep::Handshake, *changed};
      }
    }
    return TransferError{TransferStep::Handshake, ssh_error_text(raw)};
  }
  if (auto verified = verify_host_key(raw, host, port, known_hosts); !verified) {
    return TransferError{TransferStep::Handshake, verified.error()};
  }
  return connection;
}

TransferResult<SshConnection> SshConnection::open(const base::Context& app, const std::string& host,
                                                  uint16_t port, WaitLimit limit) {
  auto dir = app.ensure_data_dir();
  if (!dir) {
    return TransferError{TransferStep::Handshake, "cannot check the host key: " + dir.error()};
  }
  return open(host, port, *dir / kKnownHostsFileName, limit);
}

void SshConnection::set_blocking(bool blocking) {
  libssh2_session_set_blocking(session(), blocking ? 1 : 0);
}

Status SshConnection::limit_next_wait() {
  const auto wait = limit_.next_wait();
  if (!wait) return make_error(base::os_error_message(ETIMEDOUT));
  libssh2_session_set_timeout(session(), static_cast<long>(wait->count()));
  return unit;
}

std::string_view SshConnection::host_key() const {
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session(), &length, &type);
  return key == nullptr ? std::string_view() : std::string_view(key, length);
}

Status SshConnection::authenticate_password(const std::string& username,
                                            const std::string& password) {
  if (auto armed = limit_next_wait(); !armed) return armed;
  if (libssh2_userauth_password_ex(session(), username.data(),
                                   static_cast<unsigned>(username.size()), password.data(),
                                   static_cast<unsigned>(password.size()), nullptr) != 0) {
    return make_error(last_error());
  }
  return unit;
}

Status SshConnection::authenticate_key(const std::string& username,
                                       const std::string& private_key) {
  if (auto armed = limit_next_wait(); !armed) return armed;
  if (libssh2_userauth_publickey_frommemory(session(), username.data(), username.size(), nullptr, 0,
                                            private_key.data(), private_key.size(), nullptr) != 0) {
    return make_error(last_error());
  }
  return unit;
}

Status SshConnection::authenticate(const std::string& username, const std::string& password,
                                   const std::string& private_key) {
  if (!private_key.empty() && authenticate_key(username, private_key)) return unit;
  return authenticate_password(username, password);
}

bool SshConnection::authenticated() const {
  return libssh2_userauth_authenticated(session()) != 0;
}

std::string SshConnection::last_error() const {
  return ssh_error_text(session());
}

void SshConnection::drop() {
  platform::shut_down(socket());
}

SshConnection::SocketWait SshConnection::blocked_on() const {
  const int directions = libssh2_session_block_directions(session());
  return {.receive = (directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0,
          .send = (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0};
}

Status SshConnection::wait_for_socket(SocketWait wait,
                                      std::optional<std::chrono::steady_clock::time_point> deadline,
                                      int wake_fd) const {
  std::optional<std::chrono::milliseconds> left;
  if (deadline) {
    left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (*left <= std::chrono::milliseconds::zero()) return make_error(timed_out_text());
  }
  pollfd fds[2] = {{socket(), 0, 0}, {wake_fd, POLLIN, 0}};
  if (wait.receive) fds[0].events |= POLLIN;
  if (wait.send) fds[0].events |= POLLOUT;
  if (fds[0].events == 0) {
    fds[0].events = POLLIN;
    left = left ? std::min<std::chrono::milliseconds>(*left, kLookAgain) : kLookAgain;
  }
  if (auto ready = platform::wait_ready(std::span(fds, wake_fd == -1 ? 1 : 2), left); !ready) {
    return make_error(ready.error().text());
  }
  return unit;
}

}  // namespace varnoke::remote
