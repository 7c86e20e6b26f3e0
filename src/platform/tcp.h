#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnoke::platform {

// Whether a TCP connection to the IPv4 address `address` at `port` is
// accepted within `timeout`. The connection is closed again at once.
bool tcp_port_accepts(const std::string& address, uint16_t port, std::chrono::milliseconds timeout);

// The longest path a local (Unix-domain) socket may have, in bytes.
size_t local_socket_path_max();

}  // namespace varnoke::platform
