// The LIST reader with lines that real FTP servers send.
#include "remote/ftp_listing.h"

#include <gtest/gtest.h>

namespace varnoke::remote {
namespace {

struct Case {
  const char* server;
  std::string line;
  std::optional<FtpListEntry> expected;
};

bool same(const std::optional<FtpListEntry>& a, const std::optional<FtpListEntry>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->name == b->name && a->is_dir == b->is_dir && a->size == b->size);
}

FtpListEntry file(std::string name, uint64_t size) {
  return {std::move(name), false, size};
}
FtpListEntry folder(std::string name) {
  return {std::move(name), true, 0};
}

TEST(FtpListLine, LinesOfRealServers) {
  const std::vector<Case> cases{
      {"vsftpd", "-rw-r--r--    1 1000     1000         1024 Jan 01 12:00 notes.txt",
       file("notes.txt", 1024)},
      {"vsftpd", "drwxr-xr-x    2 ftp      ftp          4096 Mar 15  2023 site", folder("site")},
      {"ProFTPD", "-rw-r--r--   1 www-data www-data   123456 Feb  3 09:41 index.php",
       file("index.php", 123456)},
      {"ProFTPD", "drwxr-xr-x   5 user     group        4096 Feb  3 09:41 .", std::nullopt},
      {"ProFTPD", "drwxr-xr-x   5 user     group        4096 Feb  3 09:41 ..", std::nullopt},
      {"Pure-FTPd", "-rw-r--r--    1 1001       1001              17 Dec 31 23:59 a b.txt",
       file("a b.txt", 17)},
      {"Pure-FTPd", "lrwxrwxrwx    1 1001       1001               7 Jan  1 12:00 www -> public",
       file("www -> public", 7)},
      {"any", "total 24", std::nullopt},
      {"IIS", "01-15-24  10:30AM       <DIR>          wwwroot", std::nullopt},
      {"IIS", "01-15-24  10:30AM                 2048 web.config", std::nullopt},
      // The name is kept exactly: inner runs of spaces stay.
      {"odd", "-rw-r--r-- 1 user group 1024 Jan 1 12:00 my  notes.txt",
       file("my  notes.txt", 1024)},
      {"odd", "-rw-r--r-- 1 user group 5 Jan 1 12:00 Hà Nội\\x \"q\"", file("Hà Nội\\x \"q\"", 5)},
      {"odd", "  -rw-r--r-- 1 user group 5 Jan 1 12:00 lead", file("lead", 5)},
      {"odd", "-rw-r--r--\t1 user group 5 Jan\u00a01 12:00 nbsp", file("nbsp", 5)},
      {"sizes", "-rw-r--r-- 1 u g +12 Jan 1 12:00 plus", file("plus", 12)},
      {"sizes", "-rw-r--r-- 1 u g -1 Jan 1 12:00 minus", file("minus", 0)},
      {"sizes", "-rw-r--r-- 1 u g 12k Jan 1 12:00 kilo", file("kilo", 0)},
      {"sizes", "-rw-r--r-- 1 u g 18446744073709551615 Jan 1 12:00 max",
       file("max", 18446744073709551615ull)},
      {"sizes", "-rw-r--r-- 1 u g 18446744073709551616 Jan 1 12:00 over", file("over", 0)},
      {"sizes", "-rw-r--r-- 1 u g + Jan 1 12:00 sign", file("sign", 0)},
      {"short", "-rw-r--r-- 1 u g 5 Jan 1 12:00", std::nullopt},
      {"short", "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_ftp_list_line(c.line);
    EXPECT_TRUE(same(parsed, c.expected))
        << c.server << ": " << c.line << " -> " << (parsed ? parsed->name : "(skipped)");
  }
}

TEST(FtpListLine, ListingLines) {
  EXPECT_EQ(ftp_listing_lines("a\r\nb\n\r\n\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ftp_listing_lines("caf\xe9\r\n"), (std::vector<std::string>{"caf\xEF\xBF\xBD"}));
  EXPECT_TRUE(ftp_listing_lines("").empty());
}

TEST(FtpListLine, NeverCrashesOnNoise) {
  uint32_t x = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const size_t length = x % 80;
    for (size_t i = 0; i < length; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      const char alphabet[] = " \t-drwx0123456789+\xc3\xa0\xe2\x80\x83 a.";
      line.push_back(alphabet[x % (sizeof alphabet - 1)]);
    }
    auto parsed = parse_ftp_list_line(line);
    if (parsed) {
      EXPECT_FALSE(parsed->name.empty());
    }
  }
}

}  // namespace
}  // namespace varnoke::remote
