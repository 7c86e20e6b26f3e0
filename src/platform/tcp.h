#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <poll.h>

#include "base/fd_io.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace varnoke::platform {

// Whether a TCP connection to the IPv4 address `address` at `port` is
// accepted within `timeout`. The connection is closed again at once.
bool tcp_port_accepts(const std::string& address, uint16_t port, std::chrono::milliseconds timeout);

// A TCP connection to `host` at `port`: the system resolves the host and its
// addresses are tried in the resolver's order, each for at most `timeout`,
// until one accepts. The socket is in blocking mode. The error is the system's
// text for the last attempt ("Connection refused (os error 111)"), or the
// resolver's ("failed to lookup address information: ...").
Result<base::UniqueFd> tcp_connect(const std::string& host, uint16_t port,
                                   std::chrono::milliseconds timeout);

// A TCP connection to the address of the peer of the connected socket `fd`,
// at another port (FTP's passive data connection).
Result<base::UniqueFd> tcp_connect_to_peer(int fd, uint16_t port,
                                           std::chrono::milliseconds timeout);

// Makes every later send and receive on `fd` fail with EAGAIN after waiting
// `timeout` without progress.
void set_io_timeout(int fd, std::chrono::milliseconds timeout);

// Sends every byte on the socket `fd` (a short send is continued, an
// interrupted one retried). A peer that has gone is an error (EPIPE), never a
// signal; a send time-out that ran out is EAGAIN.
base::IoStatus send_all(int fd, std::string_view bytes);

// One receive of at most `buffer.size()` bytes (an interrupted one retried);
// 0 once the peer has closed its side.
base::IoResult<size_t> receive_some(int fd, std::span<char> buffer);

// Waits until one of `fds` is ready for its events (their `revents` say
// which), or `timeout` has passed (nothing: no limit). Interrupted waits go
// on for the time left. Answers how many are ready, 0 when the time ran out.
base::IoResult<size_t> wait_ready(std::span<pollfd> fds,
                                  std::optional<std::chrono::milliseconds> timeout);

// Ends both directions of the connection on the socket `fd` at once: a call
// blocked on it in another thread returns. The descriptor stays open.
void shut_down(int fd);

// A TCP port on 127.0.0.1 that nothing listens on now (the system picks it).
// The error is the system's text.
Result<uint16_t> free_loopback_port();

// The longest path a local (Unix-domain) socket may have, in bytes.
size_t local_socket_path_max();

}  // namespace varnoke::platform
