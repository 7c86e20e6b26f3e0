#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"

// The program's marked block in the system hosts file: the host-name rule,
// the block's text and its replacement under the hosts file's lock. The
// program and varnoke-hosts-helper (which writes the system file as the
// administrator) share this code and nothing else of the program, so it
// depends on base alone.
namespace varnoke::vhosts {

inline constexpr const char* kHostsBlockBegin = "# === VARNOKE VHOSTS ===";
inline constexpr const char* kHostsBlockEnd = "# === END VARNOKE VHOSTS ===";

// The longest host name and the longest label (the part between dots) the
// resolver accepts.
inline constexpr size_t kMaxHostNameLength = 253;
inline constexpr size_t kMaxHostLabelLength = 63;

// Whether `hostname` is one host name: not empty, only ASCII letters, digits,
// "-", "_" and ".", so that it can neither add a second name to a hosts line
// nor break Apache's ServerName line; at most 253 characters with labels of
// at most 63; and not an address in any form the C library reads as IPv4
// ("127.0.0.1", "127.1", "0x7f.1", a last label of digits alone), which a
// hosts line would turn into a name for another address.
bool is_host_name(std::string_view hostname);

// The rule of is_host_name as the user reads it in an error.
inline constexpr const char* kHostNameRule =
    "phải là một tên gồm chữ cái ASCII, chữ số, \"-\", \"_\" và \".\", không để trống, không "
    "có khoảng trắng hay \"#\", dài tối đa 253 ký tự (mỗi phần giữa hai dấu chấm tối đa 63) và "
    "không phải là một địa chỉ IP.";

// The hosts text with every block of ours taken out and one new block at the
// end mapping each host name to 127.0.0.1, in order. Every other line keeps
// its bytes (a carriage return included) and order; each ends with a line
// feed afterwards. Marker lines are recognised with or without a carriage
// return before the line feed, but not with other extra characters. A lone
// end marker is dropped; a begin marker whose next marker line is not an end
// marker (another begin marker, or none) is dropped alone and the lines after
// it stay.
std::string rewrite_hosts_block(std::string_view text, const std::vector<std::string>& hostnames);

// The advisory lock every writer of ours takes on the hosts file, whichever
// user it runs as: flock on the file itself (re-taken until the lock is held
// on the file that is at the path, since a write renames a new file over
// it), or on its folder while no file is there.
Result<base::FileLock> lock_hosts_file(const std::filesystem::path& hosts);

// Replaces our block of the hosts file at `hosts` by one for `hostnames`
// (which the caller has checked), under the hosts file's lock: read,
// rewritten, and written by base::write_foreign_file (mode and owner kept).
// A file that exists but cannot be read is left alone and is an error.
Status replace_hosts_block(const std::filesystem::path& hosts,
                           const std::vector<std::string>& hostnames);

}  // namespace varnoke::vhosts
