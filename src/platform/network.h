#pragma once

// The machine's network settings as the system has them: its local address,
// netmask and DNS server.

#include <string>

namespace varnoke::platform {

// The local IPv4 address the system would use to reach the internet: a UDP
// socket connected to a public resolver (no packet is sent). "127.0.0.1" when
// there is no route, "" when the local address cannot be read.
std::string local_ipv4_address();

// The netmask (dotted) of the non-loopback interface holding `address`, else
// of the first non-loopback IPv4 interface; "" when there is none. Loopback
// never counts (127.0.0.1, the address without a route, gives the first
// adapter's netmask).
std::string ipv4_netmask(const std::string& address);

// The first DNS server the system uses; "" when none is configured.
std::string first_dns_server();

}  // namespace varnoke::platform
