/*
 * Finds the machine's own IPv4 address, the netmask that goes with it and its DNS server by asking
 * the kernel and reading resolver files. The address is the source the kernel picks for a probe
 * destination; the netmask look-up takes such an address as text and compares it with those of the
 * adapters. Failures come back as a fallback or an empty string, not as an error, and nothing is
 * kept between calls.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "base/file_read.h"
#include "base/unique_fd.h"
#include "platform/constants.h"

namespace varnoke::platform {
namespace {

std::string dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return {};
  return text;
}

std::string first_nameserver(const char* file) {
  auto bytes = base::read_file_bytes(file);
  if (!bytes || !*bytes) return {};
  std::istringstream in(**bytes);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "nameserver") return value;
  }
  return {};
}

}  // namespace

std::string local_ipv4_address() {
  base::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) return "127.0.0.1";
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(80);
  ::inet_pton(AF_INET, kLocalAddressProbe, &peer.sin_addr);
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::connect(sock.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    return "127.0.0.1";
  }
  // Before connect() the socket is bound to the wildcard address, so the source address can be
  // read only from here on.
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
  return dotted(reinterpret_cast<sockaddr*>(&local));
}

std::string ipv4_netmask(const std::string& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string exact, first;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    // The loopback interface is no network adapter: without a route the
    // address is 127.0.0.1, and the subnet is still that of the first
    // adapter, never loopback's 255.0.0.0.
    if (i->ifa_flags & IFF_LOOPBACK) continue;
    std::string mask = dotted(i->ifa_netmask);
    if (exact.empty() && dotted(i->ifa_addr) == address) exact = mask;
    if (first.empty()) first = mask;
  }
  ::freeifaddrs(list);
  return exact.empty() ? first : exact;
}

std::string first_dns_server() {
  std::string server = first_nameserver(kResolvConf);
  // systemd-resolved's local stub: the real servers are in its own file.
  if (server == kResolvedStub) {
    std::string upstream = first_nameserver(kResolvedUpstreamConf);
    if (!upstream.empty()) return upstream;
  }
  return server;
}

}  // namespace varnoke::platform
