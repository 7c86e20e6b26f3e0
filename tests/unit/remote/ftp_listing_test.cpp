// The LIST reader with lines that real FTP servers send.
#include "remote/ftp_listing.h"

#include "remote/file_entry.h"

#include <gtest/gtest.h>

namespace varnoke::remote {
namespace {

// One LIST line and what must come of it; nullopt means that the line is skipped. `server` only
// labels a failure message.
struct Case {
  const char* server;
  std::string line;
  std::optional<FtpListEntry> expected;
};

// Compares two parses field by field. The first check lets only "both" or "neither" through, so
// testing `a` alone is enough before both are dereferenced.
bool same(const std::optional<FtpListEntry>& a, const std::optional<FtpListEntry>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->name == b->name && a->size == b->size && a->type == b->type &&
                a->link_target == b->link_target);
}

// Leaves the type and the link target at the defaults of FtpListEntry, so those defaults have to
// describe a plain file.
FtpListEntry file(std::string name, uint64_t size) {
  return {std::move(name), size};
}
// A folder is expected with size 0 whatever its line says: "site" is listed with 4096 and still
// compares against 0.
FtpListEntry folder(std::string name) {
  return {std::move(name), 0, 'd'};
}
// Unlike a folder, a link keeps the size from its line: "www -> public" is expected with 7.
FtpListEntry link(std::string name, uint64_t size, std::string target) {
  return {std::move(name), size, 'l', std::move(target)};
}
// A named pipe, a device or a socket.
FtpListEntry special(char type, std::string name, uint64_t size = 0) {
  return {std::move(name), size, type};
}

// In these lines the name follows eight fields: mode, link count, owner, group, size, month, day,
// and time or year. A device written "1, 5" spends two words on the size, so its line without a
// name already has nine words and must still be skipped rather than yield "00:00" as a name.
TEST(FtpListLine, LinesOfRealServers) {
  // A size that is no plain number in range costs the entry its size, not its place in the list:
  // "-1", "12k", "+" and 18446744073709551616 (2^64) give 0, while "+12" gives 12 and 2^64 - 1 is
  // kept. The arrow splits a name only on a line of type 'l', and at its first occurrence, so "a b
  // -> c -> d" is "a b" pointing to "c -> d".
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
      // A link is listed by its own name; its target is apart.
      {"Pure-FTPd", "lrwxrwxrwx    1 1001       1001               7 Jan  1 12:00 www -> public",
       link("www", 7, "public")},
      {"vsftpd", "lrwxrwxrwx    1 0        0               7 Jan 01 12:00 bin -> usr/bin",
       link("bin", 7, "usr/bin")},
      {"vsftpd", "lrwxrwxrwx    1 0        0               7 Jan 01 12:00 a b -> c -> d",
       link("a b", 7, "c -> d")},
      {"links", "lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> /dev/zero", link("f", 9, "/dev/zero")},
      {"links", "lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> ../.././dev/null",
       link("f", 9, "../.././dev/null")},
      {"links", "lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> /dev/shm/f", link("f", 9, "/dev/shm/f")},
      {"links", "lrwxrwxrwx 1 u g 9 Jan 01 00:00 my  log -> /var/log/my log",
       link("my  log", 9, "/var/log/my log")},
      // What is not a file or a folder, by its type letter; a device's
      // "major, minor" stands where a size does.
      {"GNU ls", "crw-rw-rw- 1 root root 1, 5 Jan 01 00:00 zero", special('c', "zero")},
      {"GNU ls", "brw-rw---- 1 root disk 259,   0 Jan 01 00:00 nvme0n1 p1",
       special('b', "nvme0n1 p1")},
      {"vsftpd", "crw-rw-rw-    1 0        0               0 Jan 01 00:00 null",
       special('c', "null")},
      {"odd", "crw-rw-rw- 1 root root 1,5 Jan 01 00:00 zero", special('c', "zero")},
      {"GNU ls", "prw-r--r-- 1 u g 0 Jan 01 00:00 a pipe", special('p', "a pipe")},
      {"GNU ls", "srwxrwxrwx 1 u g 0 Jan 01 00:00 mysqld.sock", special('s', "mysqld.sock")},
      {"short", "crw-rw-rw- 1 root root 1, 5 Jan 01 00:00", std::nullopt},
      {"odd", "-rw-r--r-- 1 u g 5 Jan 1 12:00 not -> a link", file("not -> a link", 5)},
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
      // Names that would climb out of a folder they are joined to.
      {"hostile", "-rw-r--r-- 1 u g 6 Jan 01 00:00 ../../escaped-ftp.txt", std::nullopt},
      {"hostile", "-rw-r--r-- 1 u g 6 Jan 01 00:00 a/b", std::nullopt},
      {"hostile", "lrwxrwxrwx 1 u g 6 Jan 01 00:00 ../x -> y", std::nullopt},
      {"hostile", "-rw-r--r-- 1 u g 6 Jan 01 00:00 back\\slash", file("back\\slash", 6)},
      {"short", "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_ftp_list_line(c.line);
    // EXPECT rather than ASSERT, so one bad line does not hide the results of those after it.
    EXPECT_TRUE(same(parsed, c.expected))
        << c.server << ": " << c.line << " -> " << (parsed ? parsed->name : "(skipped)");
  }
}

std::vector<std::string> names_of(FtpListingReader& reader) {
  std::vector<std::string> names;
  for (const FtpListEntry& e : reader.entries()) names.push_back(e.name);
  return names;
}

// The result must not depend on where the network cuts the data. With pieces of one byte, each CR
// arrives apart from its LF and each word is split.
TEST(FtpListingReader, LinesInPiecesOfAnySize) {
  // Mixes what must leave no entry (the "total" line and blank lines) with both line ends, CRLF
  // and LF. The byte \xe9 alone is not valid UTF-8 and is expected back as U+FFFD, the bytes EF BF
  // BD. The last line ends in a CR without an LF.
  const std::string listing =
      "total 3\r\n-rw-r--r-- 1 u g 1 Jan 1 12:00 a\r\n\r\n\n"
      "-rw-r--r-- 1 u g 2 Jan 1 12:00 caf\xe9\n-rw-r--r-- 1 u g 3 Jan 1 12:00 last\r";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, listing.size()}) {
    SCOPED_TRACE(piece);
    FtpListingReader reader;
    for (size_t at = 0; at < listing.size(); at += piece) {
      // substr stops at the end of the text, so the last piece may be shorter than `piece`.
      ASSERT_TRUE(reader.feed(std::string_view(listing).substr(at, piece)));
    }
    // The line "last" has no LF to complete it, so it can only be taken in here; the CR at its end
    // must not stay in the name.
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(names_of(reader), (std::vector<std::string>{"a", "caf\xEF\xBF\xBD", "last"}));
  }
  // Nothing received is an empty folder, not a failure.
  FtpListingReader empty;
  EXPECT_TRUE(empty.finish());
  EXPECT_TRUE(empty.entries().empty());
}

// A hostile server's listing stops at a stated bound instead of filling memory.
TEST(FtpListingReader, BoundsOfAListing) {
  // With its CRLF this line has 34 bytes, so a million of them come to 34 MB. That stays under the
  // 64 MB of the size bound, and the bound on entries is the one met first.
  const std::string line = "-rw-r--r-- 1 u g 1 Jan 1 12:00 f\r\n";
  {
    FtpListingReader reader;
    std::string many;
    for (size_t i = 0; i < kMaxListingEntries; ++i) many += line;
    // Exactly the greatest number of entries is still accepted; only the next one is refused.
    ASSERT_TRUE(reader.feed(many));
    EXPECT_EQ(reader.entries().size(), kMaxListingEntries);
    auto over = reader.feed(line);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "thư mục có hơn 1000000 mục");
  }
  // Fed in pieces, a listing is refused once it passes a bound, not at its end.
  struct Flood {
    const char* label;
    std::string piece;
    size_t bound;
    const char* error;
  };
  // Each flood stays clear of the other bounds. The first never ends its line, so it can only meet
  // the line bound: sixteen pieces of 4096 make 65536, and the seventeenth passes it. The second
  // is made of blank lines, which add no entry and have no length, so only the total size can stop
  // it.
  const Flood floods[] = {
      {"one line without a break", std::string(4096, 'x'), kMaxListingLine,
       "một dòng của danh sách thư mục dài hơn 65536 byte"},
      {"lines that are no entries still count towards the size", std::string(1024 * 1024, '\n'),
       kMaxListingBytes, "danh sách thư mục lớn hơn 64 MB"},
  };
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.label);
    FtpListingReader reader;
    Status fed = unit;
    size_t total = 0;
    // The limit of twice the bound ends the loop if the reader never refuses; the ASSERT below
    // then fails instead of memory filling up.
    while (fed && total <= 2 * f.bound) {
      fed = reader.feed(f.piece);
      total += f.piece.size();
    }
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error(), f.error);
    // The refusal must come with the very piece that passes the bound, so the total fed may exceed
    // it by one piece at most.
    EXPECT_LE(total, f.bound + f.piece.size());
  }
  // A line past the bound in one piece is refused too.
  FtpListingReader whole;
  // Here the line break arrives together with the line, so a check made only on an unfinished rest
  // would miss it.
  EXPECT_FALSE(whole.feed(std::string(kMaxListingLine + 1, 'x') + "\n"));
}

// One rule for the names of both remote listings: a name is one entry of
// the folder it is joined to, never a path.
TEST(ListedNames, OnlyNamesThatStayInTheirFolder) {
  // The names are std::string with a given length because the one with a NUL inside would end
  // after "a" as a C string. Only whole names "." and ".." are refused: "..dots" and ". " are
  // ordinary names.
  const struct {
    std::string name;
    bool shown;
  } cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"../x", false},
      {std::string("a\0b", 3), false},
      {"back\\slash", true},
      {"..dots", true},
      {". ", true},
      {".hidden", true},
      {"Hà Nội.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_listable_name(c.name), c.shown) << c.name;
}

TEST(FtpListLine, NeverCrashesOnNoise) {
  // A fixed seed makes each run produce the same lines, so a failure can be repeated. It must not
  // be 0, because the xor and shift steps below would then give 0 for ever. The first line has
  // 12345 % 80 = 25 characters.
  uint32_t x = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const size_t length = x % 80;
    for (size_t i = 0; i < length; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Characters a LIST line is made of, plus the bytes of "à" and of the em space U+2003. They
      // are drawn one byte at a time, so broken UTF-8 turns up as well. The space after \x83 ends
      // that escape, which would otherwise take in the "a".
      const char alphabet[] = " \t-drwx0123456789+\xc3\xa0\xe2\x80\x83 a.";
      // The -1 leaves out the NUL that ends the literal.
      line.push_back(alphabet[x % (sizeof alphabet - 1)]);
    }
    auto parsed = parse_ftp_list_line(line);
    // Skipping a noisy line is fine; an entry without a name is not.
    if (parsed) {
      EXPECT_FALSE(parsed->name.empty());
    }
  }
}

}  // namespace
}  // namespace varnoke::remote
