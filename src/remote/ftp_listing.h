#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading an FTP server's LIST output (the Unix long-listing format).
namespace varnoke::remote {

struct FtpListEntry {
  std::string name;
  bool is_dir = false;
  uint64_t size = 0;
};

// The lines of a LIST output: split at line feeds, each decoded as UTF-8
// (ill-formed bytes replaced), a trailing carriage return removed, empty lines
// dropped.
std::vector<std::string> ftp_listing_lines(std::string_view data);

// One line "drwxr-xr-x 2 user group 4096 Jan 1 12:00 name": nothing for a line
// of fewer than nine fields (a "total" line, other listing formats) or for the
// names "." and "..". The name is the rest of the line after the eighth field,
// exactly as the server wrote it (several spaces stay several spaces). A
// folder's size is 0; a size that is not a plain decimal number reads as 0.
std::optional<FtpListEntry> parse_ftp_list_line(std::string_view line);

}  // namespace varnoke::remote
