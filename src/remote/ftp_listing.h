#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "remote/listing.h"

// Reading an FTP server's LIST output (the Unix long-listing format).
namespace varnoke::remote {

// The longest line of a listing (the bounds of a whole listing: listing.h).
inline constexpr size_t kMaxListingLine = 64 * 1024;

struct FtpListEntry {
  std::string name;
  uint64_t size = 0;
  // The first letter of the mode field: '-' a regular file, 'd' a folder,
  // 'l' a link, 'p' a named pipe, 'c' or 'b' a device, 's' a socket.
  char type = '-';
  bool is_dir() const { return type == 'd'; }
  // A link's target as listed after its " -> " ("" for anything else).
  std::string link_target;
};

// Reads a LIST output as it arrives, in pieces of any size: it is split at
// line feeds, each line decoded as UTF-8 (ill-formed bytes replaced), a
// trailing carriage return removed, and parsed by parse_ftp_list_line. Past
// kMaxListingBytes in all, a line longer than kMaxListingLine or more than
// kMaxListingEntries entries, the listing is refused.
class FtpListingReader {
 public:
  Status feed(std::string_view bytes);
  // The end of the listing: its last line need not end with a line feed.
  Status finish();
  std::vector<FtpListEntry>& entries() { return entries_; }

 private:
  Status take_line(std::string_view line);

  std::string partial_;  // the start of a line whose end has not come yet
  size_t total_ = 0;
  std::vector<FtpListEntry> entries_;
};

// One line "drwxr-xr-x 2 user group 4096 Jan 1 12:00 name": nothing for a line
// of fewer than nine fields (a "total" line, other listing formats) or for a
// name that is not shown (is_listable_name: ".", "..", a "/" or NUL in it). The
// name is the rest of the line after the eighth field, exactly as the server
// wrote it (several spaces stay several spaces). A folder's size is 0; a size
// that is not a plain decimal number reads as 0. A link's name ("l" type) ends
// before its " -> target", which is its link_target. A device ("c" or "b" type)
// listed with "major, minor" in place of a size has one field more, and a size
// of 0.
std::optional<FtpListEntry> parse_ftp_list_line(std::string_view line);

}  // namespace varnoke::remote
