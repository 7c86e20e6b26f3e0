/*
 * Turns the raw bytes of an FTP folder listing into entries while they arrive in pieces of any
 * size. feed() cuts them into lines, holding an unfinished one in partial_ for the next call, and
 * finish() hands over the last, which may lack a line break. take_line() decodes each line and
 * parse_ftp_list_line() splits it into fields; lines that yield no entry are skipped without an
 * error.
 */
#include "remote/ftp_listing.h"

#include <string>

#include "base/utf8.h"
#include "remote/listing.h"

namespace varnoke::remote {
namespace {

// The size field: an optional "+", then decimal digits only, below 2^64;
// anything else is 0.
uint64_t parse_size(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a 5 still
    // fits, but a 6 makes the result 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// The length of the white-space character at `pos` (Unicode White_Space),
// or 0 when the character there is none.
size_t white_space_at(std::string_view text, size_t pos) {
  char32_t c = 0;
  const size_t n = base::decode_utf8(text, pos, &c);
  return n != 0 && base::is_white_space(c) ? n : 0;
}

}  // namespace

Status FtpListingReader::feed(std::string_view bytes) {
  total_ += bytes.size();
  if (total_ > kMaxListingBytes) return make_error(listing_too_large_text());
  auto too_long = [] {
    return make_error("một dòng của danh sách thư mục dài hơn " + std::to_string(kMaxListingLine) +
                      " byte");
  };
  for (;;) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view piece = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    // Checked before appending, so partial_ never grows past kMaxListingLine, even when no line
    // break comes.
    if (partial_.size() + piece.size() > kMaxListingLine) return too_long();
    Status taken = unit;
    if (partial_.empty()) {
      // A line that lies whole within this piece is passed on without being copied into partial_.
      taken = take_line(piece);
    } else {
      partial_.append(piece);
      taken = take_line(partial_);
      partial_.clear();
    }
    if (!taken) return taken;
  }
  if (partial_.size() + bytes.size() > kMaxListingLine) return too_long();
  partial_.append(bytes);
  return unit;
}

Status FtpListingReader::finish() {
  // With nothing left over this is an empty line, which take_line() accepts.
  Status taken = take_line(partial_);
  partial_.clear();
  return taken;
}

Status FtpListingReader::take_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return unit;
  auto parsed = parse_ftp_list_line(base::utf8_lossy(line));
  if (!parsed) return unit;
  // Skipped lines do not count here, and exactly kMaxListingEntries entries are accepted; one more
  // is the error.
  if (entries_.size() == kMaxListingEntries) return make_error(too_many_entries_text());
  entries_.push_back(std::move(*parsed));
  return unit;
}

std::optional<FtpListEntry> parse_ftp_list_line(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  auto skip_white_space = [&] {
    while (pos < line.size()) {
      const size_t n = white_space_at(line, pos);
      if (n == 0) break;
      pos += n;
    }
  };
  auto next_field = [&] {
    const size_t start = pos;
    while (pos < line.size() && white_space_at(line, pos) == 0) ++pos;
    fields.push_back(line.substr(start, pos - start));
    skip_white_space();
  };
  skip_white_space();
  while (fields.size() < 8 && pos < line.size()) next_field();
  if (fields.size() < 8) return std::nullopt;
  // A device lists "major, minor" where a size stands: one field more.
  const bool device = fields[0].front() == 'c' || fields[0].front() == 'b';
  // In "crw-rw---- 1 root tty 4, 64 Jan 1 12:00 tty0" the fifth field is "4,", so "12:00" is taken
  // as a ninth field and "tty0" is left as the name.
  const bool numbered = device && fields[4].ends_with(',');
  if (numbered && pos < line.size()) next_field();
  if (pos >= line.size()) return std::nullopt;
  FtpListEntry entry;
  // The name is the whole rest of the line, so "a b.txt" keeps its inner space.
  entry.name = std::string(line.substr(pos));
  entry.type = fields[0].front();
  if (entry.type == 'l') {
    const size_t arrow = entry.name.find(" -> ");
    if (arrow != std::string::npos && arrow > 0) {
      entry.link_target = entry.name.substr(arrow + 4);
      entry.name.resize(arrow);
    }
  }
  if (!is_listable_name(entry.name)) return std::nullopt;
  entry.size = entry.is_dir() || numbered ? 0 : parse_size(fields[4]);
  return entry;
}

}  // namespace varnoke::remote
