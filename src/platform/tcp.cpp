/*
 * Opens TCP connections within a time limit and moves bytes over sockets, turning errno values
 * into results. The three connecting calls differ in where the address comes from (an IPv4
 * literal, the resolver, or the peer of an existing socket) and meet in connect_within, which
 * connects in non-blocking mode and waits through wait_ready. Sending and receiving then work on
 * the blocking socket it hands back, where set_io_timeout can bound them.
 */
#include "platform/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>

#include "base/fd_io.h"

namespace varnoke::platform {

// Empty `bytes` succeed without a system call. On an error the number of bytes already sent is
// lost, so a caller cannot resume from there.
base::IoStatus send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::IoError{base::IoStep::Write, errno};
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return unit;
}

base::IoResult<size_t> receive_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return base::IoError{base::IoStep::Read, errno};
  }
}

base::IoResult<size_t> wait_ready(std::span<pollfd> fds,
                                  std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, before the loop, so that repeated interruptions cannot stretch the wait: with 500
  // ms asked and a signal after 200 ms, the next poll gets 300.
  const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      // Rounded up, since 0.4 ms cut down to 0 would end the wait before the deadline. Past the
      // deadline the clamp gives 0, because a negative value would make poll wait without limit.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, 0x7fffffff));
    }
    const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait_ms);
    if (ready >= 0) return static_cast<size_t>(ready);
    if (errno != EINTR) return base::IoError{base::IoStep::Wait, errno};
  }
}

void shut_down(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

namespace {

// Connects a new socket to `address` within `timeout`; answers the socket
// (blocking again) or the system's text for the failure.
Result<base::UniqueFd> connect_within(const sockaddr* address, socklen_t length,
                                      std::chrono::milliseconds timeout) {
  base::UniqueFd sock(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  auto failed = [](int error) -> Result<base::UniqueFd> {
    return make_error(base::os_error_message(error));
  };
  if (!sock) return failed(errno);
  if (::connect(sock.get(), address, length) != 0) {
    // EINPROGRESS means the handshake goes on in the background; the socket turns writable once it
    // has succeeded or failed.
    if (errno != EINPROGRESS) return failed(errno);
    pollfd waiting{sock.get(), POLLOUT, 0};
    auto ready = wait_ready(std::span(&waiting, 1), timeout);
    if (!ready) return failed(ready.error().code);
    if (*ready == 0) return failed(ETIMEDOUT);
    // Writable alone does not mean connected: SO_ERROR holds the outcome, for example
    // ECONNREFUSED, and 0 on success.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return failed(errno);
    if (error != 0) return failed(error);
  }
  const int flags = ::fcntl(sock.get(), F_GETFL);
  if (flags < 0 || ::fcntl(sock.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(errno);
  return sock;
}

}  // namespace

bool tcp_port_accepts(const std::string& address, uint16_t port,
                      std::chrono::milliseconds timeout) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  // inet_pton takes dotted IPv4 text and does no lookup, so a host name such as "localhost"
  // answers false here.
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return false;
  return connect_within(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, timeout).ok();
}

Result<uint16_t> free_loopback_port() {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return make_error(base::os_error_message(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 asks the system to choose; getsockname below reads back its choice. The socket closes
  // on return, so the number is not reserved for the caller.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return make_error(base::os_error_message(errno));
  }
  socklen_t length = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return make_error(base::os_error_message(errno));
  }
  return static_cast<uint16_t>(ntohs(addr.sin_port));
}

Result<base::UniqueFd> tcp_connect(const std::string& host, uint16_t port,
                                   std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    return make_error(std::string("failed to lookup address information: ") +
                      (rc == EAI_SYSTEM ? base::os_error_message(errno) : ::gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  // The answer if the resolver's list held no address; otherwise each attempt overwrites it. The
  // time limit is per address: two silent ones at 5 s each take about 10 s, besides the lookup.
  Result<base::UniqueFd> last = make_error(base::os_error_message(EADDRNOTAVAIL));
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    last = connect_within(a->ai_addr, a->ai_addrlen, timeout);
    if (last) return last;
  }
  return last;
}

Result<base::UniqueFd> tcp_connect_to_peer(int fd, uint16_t port,
                                           std::chrono::milliseconds timeout) {
  // Big enough for either address family. Only the port is replaced, so an IPv6 peer keeps its
  // scope id, which a link-local address needs.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return make_error(base::os_error_message(errno));
  }
  if (peer.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(port);
  } else if (peer.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(port);
  } else {
    return make_error(base::os_error_message(EAFNOSUPPORT));
  }
  return connect_within(reinterpret_cast<const sockaddr*>(&peer), length, timeout);
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval limit{};
  // 1500 ms becomes 1 s and 500000 us. 0 ms gives a zero timeval, which these socket options take
  // as no limit.
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

size_t local_socket_path_max() {
  // One byte of sun_path is kept for the terminating null.
  return sizeof(sockaddr_un{}.sun_path) - 1;
}

}  // namespace varnoke::platform
