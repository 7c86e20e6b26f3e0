/*
 * Checks the text of an update service address without touching the network. check_service_address
 * splits the url into scheme and authority, accepts https for any host, and for http cuts off the
 * port and asks is_loopback_host. That test reads the host as "localhost", four decimal parts or a
 * bracketed IPv6 address, and resolves no names, so the answer depends on the text alone.
 */
#include "manifest/service_address.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace varnoke::manifest {
namespace {

// A decimal number of one to three digits, without a leading zero (a zero
// could be read as octal by another parser), at most 255.
std::optional<unsigned> ipv4_part(std::string_view part) {
  // The length limit also keeps the sum below small: at most 999 before the range check.
  if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos ||
      (part.size() > 1 && part[0] == '0'))
    return std::nullopt;
  unsigned value = 0;
  for (char c : part) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 255) return std::nullopt;
  return value;
}

// An IPv4 address in 127.0.0.0/8, written as its four decimal parts.
bool is_ipv4_loopback(std::string_view host) {
  for (int i = 0; i < 4; ++i) {
    const size_t dot = host.find('.');
    // Three dots exactly, so the short form "127.1" is refused at its second part.
    if ((i < 3) != (dot != std::string_view::npos)) return false;
    auto value = ipv4_part(host.substr(0, dot));
    if (!value || (i == 0 && *value != 127)) return false;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return true;
}

// The IPv6 address ::1 in any of its spellings: groups of one to four hex
// digits, at most one "::", nothing but zeros before the final 1.
bool is_ipv6_loopback(std::string_view text) {
  std::vector<uint32_t> head, tail;
  bool compressed = false;
  const size_t gap = text.find("::");
  if (gap != std::string_view::npos) {
    // Searching from gap + 1 finds overlapping pairs too, so ":::" is refused as well as
    // "1::2::3".
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    compressed = true;
  }
  auto groups = [](std::string_view part, std::vector<uint32_t>& out) {
    // An empty part adds no groups and is valid: in "::1" nothing stands before the gap.
    while (!part.empty()) {
      const size_t colon = part.find(':');
      std::string_view g = part.substr(0, colon);
      if (g.empty() || g.size() > 4 || g.find_first_not_of("0123456789abcdefABCDEF") != g.npos)
        return false;
      uint32_t value = 0;
      // The result needs no check: one to four hex digits were verified above and fit the type.
      std::from_chars(g.data(), g.data() + g.size(), value, 16);
      out.push_back(value);
      if (colon == std::string_view::npos) return true;
      part.remove_prefix(colon + 1);
      if (part.empty()) return false;  // a trailing ":"
    }
    return true;
  };
  if (compressed) {
    if (!groups(text.substr(0, gap), head) || !groups(text.substr(gap + 2), tail)) return false;
    // "::" has to stand for at least one group, which leaves seven at most to be written out.
    if (head.size() + tail.size() > 7) return false;
  } else if (!groups(text, head) || head.size() != 8) {
    return false;
  }
  std::vector<uint32_t> all = head;
  if (compressed) {
    // Fills the gap with zeros up to where the tail starts: for "::1" seven zeros, then the tail's
    // 1, eight groups in all.
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
  }
  // Exactly eight groups are present on both paths, so end() - 1 and back() are valid.
  return std::all_of(all.begin(), all.end() - 1, [](uint32_t g) { return g == 0; }) &&
         all.back() == 1;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (base::lower_ascii(host) == "localhost") return true;
  // "[]" is too short for this branch and fails as an IPv4 address below.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return is_ipv6_loopback(host.substr(1, host.size() - 2));
  return is_ipv4_loopback(host);
}

Status check_service_address(std::string_view url) {
  size_t colon = url.find("://");
  // Without "://" both pieces become empty, and the authority check below refuses the url.
  std::string_view scheme = colon == std::string_view::npos ? "" : url.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? "" : url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An "@" would mean user information, where the host is only what follows: "localhost@other"
  // names "other". This check comes before the scheme test, so it holds for https too.
  if (authority.empty() || authority.find_first_of("@\\ ") != std::string_view::npos)
    return make_error("not an address of the update service: " + std::string(url));
  if (base::lower_ascii(scheme) == "https") return unit;
  if (base::lower_ascii(scheme) != "http")
    return make_error("the update service is reached over https only: " + std::string(url));
  // The host without its port.
  std::string_view host = authority;
  size_t port = host.rfind(':');
  // The last colon starts a port only if no "]" follows it. In "[::1]" it belongs to the address
  // and nothing is cut; "[::1]:80" becomes "[::1]".
  if (port != std::string_view::npos && host.find(']', port) == std::string_view::npos) {
    std::string_view digits = host.substr(port + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
      return make_error("not an address of the update service: " + std::string(url));
    host = host.substr(0, port);
  }
  if (!is_loopback_host(host))
    return make_error("plain http is allowed only to this machine: " + std::string(url));
  return unit;
}

}  // namespace varnoke::manifest
