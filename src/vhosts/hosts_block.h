#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/foreign_file.h"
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

// Whether `hostname` is one plain host name: only ASCII letters, digits,
// "-", "_" and ".", so that it can neither add a second name to a hosts line
// nor break Apache's ServerName line; at most 253 characters; every label
// (the part between dots) not empty (no leading, trailing or doubled dot),
// at most 63 characters, not beginning or ending with "-", and holding at
// least one letter or digit; and not an address in any form the C library
// reads as IPv4 ("127.0.0.1", "127.1", "0x7f.1", a last label of digits
// alone), which a hosts line would turn into a name for another address.
bool is_host_name(std::string_view hostname);

// The rule of is_host_name as the user reads it in an error.
inline constexpr const char* kHostNameRule =
    "phải là một tên gồm chữ cái ASCII, chữ số, \"-\", \"_\" và \".\", không để trống, không "
    "có khoảng trắng hay \"#\", dài tối đa 253 ký tự; mỗi phần giữa hai dấu chấm không để trống, "
    "dài tối đa 63 ký tự, có ít nhất một chữ cái hoặc chữ số và không bắt đầu hay kết thúc bằng "
    "\"-\" (không có dấu chấm ở đầu, ở cuối hay hai dấu chấm liền nhau); và không phải là một địa "
    "chỉ IP: một tên mà phần cuối cùng (sau dấu chấm cuối) chỉ gồm chữ số, như \"shop.2\", "
    "được đọc là một địa chỉ IP.";

// The hosts text with every block of ours taken out and one new block at the
// end mapping each of `hostnames` to 127.0.0.1, in order. Every other line
// keeps its bytes (a carriage return included) and order, and ends with a
// line feed afterwards. A marker line may end in a carriage return, nothing
// else. Our lines are "127.0.0.1 " and a name of `hostnames` or `stored` (the
// stored site list before and after the save), never "localhost". What goes:
// - a begin marker and the lines up to the end marker that next follows;
// - a lone end marker;
// - a begin marker whose next marker line is not an end marker; the lines
//   after it too only when each is empty or one of ours, the last possibly
//   the start of one of ours (or of our end marker) with no line feed, or
//   run into the rest of an older end marker (its line feed alone only after
//   a piece of the address or of our end marker, which map no name);
// - after a closed block, at the end of the file: empty lines, then possibly
//   a piece of an end marker, or the end of one of our lines, our lines and
//   an end marker;
// - six bytes or more of a begin marker cut at the very end of the file.
// The last three are what an in-place write stopped part-way leaves where no
// record of the write puts it right (a file an earlier version wrote, or one
// cut by hand; see base::settle_foreign_write); any other line among them
// makes them the user's.
std::string rewrite_hosts_block(std::string_view text, const std::vector<std::string>& hostnames,
                                const std::vector<std::string>& stored = {});

// Whether the hosts text holds what a stopped in-place write may leave, the
// shapes whose lines rewrite_hosts_block judges by the stored names: a begin
// marker whose next marker line is not an end marker, or a lone end marker
// after a closed block.
bool has_torn_block(std::string_view text);

// Why a hosts file that is a FIFO or a device is not read or written.
inline constexpr const char* kNotARegularFile =
    "không phải là một file thường (có thể là FIFO hay thiết bị), nên không đọc hay ghi nó.";

// The bytes of the hosts file; nothing when it does not exist. Anything but
// a regular file (a folder, a FIFO or a device, which would make a read
// wait without end) is an error, told before the file is read.
Result<std::optional<std::string>> read_hosts_file(const std::filesystem::path& hosts);

// How long a writer waits for the hosts file's lock. Any user who may read
// the file can hold that lock, so the wait has a bound.
inline constexpr std::chrono::milliseconds kHostsLockWait = std::chrono::seconds(10);

// Why a save gave up waiting for the hosts file's lock.
std::string hosts_busy_text(const std::filesystem::path& hosts);

// The advisory lock every writer of ours takes on the hosts file, whichever
// user it runs as: flock on the file itself (re-taken until the lock is held
// on the file that is at the path, since a write renames a new file over
// it), or on its folder while no file is there. Waited for at most `wait`;
// then hosts_busy_text is the error.
Result<base::FileLock> lock_hosts_file(const std::filesystem::path& hosts,
                                       std::chrono::milliseconds wait = kHostsLockWait);

// Replaces our block of the hosts file at `hosts` by one for `hostnames`
// (which the caller has checked), under the hosts file's lock (waited for
// at most `lock_wait`): a write in place that `how.record` says was stopped
// is put right first (base::settle_foreign_write), then the file is read,
// rewritten as rewrite_hosts_block does (with `stored`), and written by
// base::write_foreign_file (mode and owner kept). A file that exists but
// cannot be read, or is not a regular file, or whose lock another program
// holds, is left alone and is an error.
Status replace_hosts_block(const std::filesystem::path& hosts,
                           const std::vector<std::string>& hostnames,
                           const std::vector<std::string>& stored, const base::ForeignWrite& how,
                           std::chrono::milliseconds lock_wait = kHostsLockWait);

}  // namespace varnoke::vhosts
