#pragma once

#include <string>
#include <string_view>
#include <vector>

// The program's marked block in the system hosts file.
namespace varnoke::vhosts {

inline constexpr const char* kHostsBlockBegin = "# === VARNOKE VHOSTS ===";
inline constexpr const char* kHostsBlockEnd = "# === END VARNOKE VHOSTS ===";

// The hosts text with every block of ours taken out and one new block at the
// end mapping each host name to 127.0.0.1, in order. Every other line keeps
// its bytes (a carriage return included) and order; each ends with a line
// feed afterwards. Marker lines are recognised with or without a carriage
// return before the line feed, but not with other extra characters. A lone
// end marker is dropped; a begin marker whose next marker line is not an end
// marker (another begin marker, or none) is dropped alone and the lines after
// it stay.
std::string rewrite_hosts_block(std::string_view text, const std::vector<std::string>& hostnames);

}  // namespace varnoke::vhosts
