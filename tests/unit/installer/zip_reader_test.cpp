// The ZIP reader against archives made by Debian's zip and bsdtar and by the
// test writer (zstd entries, code page 437 names, ZIP64, damaged entries).
#include "installer/zip_reader.h"

#include <sys/wait.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

using installer::ReadEnd;
using installer::ZipArchive;
using installer::ZipEntry;

// Opens an archive that the test expects to be valid. ASSERT_ macros need a void function, so a
// refusal is recorded with ADD_FAILURE and the caller goes on with an empty archive.
ZipArchive open_ok(std::string bytes) {
  auto archive = ZipArchive::open(std::move(bytes));
  if (!archive) ADD_FAILURE() << archive.error();
  return archive ? std::move(*archive) : *ZipArchive::open(make_zip({}));
}

// The whole content of an entry, or the reader's error.
Result<std::string> content_of(const ZipArchive& archive, const ZipEntry& entry) {
  // The sink accepts every chunk, so the read ends at the end of the entry or at an error. On an
  // error the part already collected is dropped.
  std::string out;
  auto read = archive.read(entry, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  if (!read) return read.take_error();
  return out;
}

// Maps each file name to its content, leaving directories out. An entry that cannot be read is
// reported and then missing from the map, so a later comparison fails too; of two entries with the
// same name the last one wins.
std::map<std::string, std::string> contents(const ZipArchive& archive) {
  std::map<std::string, std::string> out;
  for (const ZipEntry& e : archive.entries()) {
    if (e.is_dir()) continue;
    auto content = content_of(archive, e);
    EXPECT_TRUE(content.ok()) << e.name << ": " << content.error();
    if (content) out[e.name] = *content;
  }
  return out;
}

// A failed ASSERT_ returns from this function only; the test that called it is marked as failed
// but runs on.
void run(const std::string& command) {
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

// A small tree with an executable, a text file and a larger file.
struct Tree {
  // The order of these members matters: root is built from dir, and both must exist before the
  // constructor writes the files.
  TempDir dir{"varnoke-zip"};
  fs::path root = dir / "tree";
  std::map<std::string, std::string> files{
      {"bin/mysqld", sample_content(300000, 1)},
      {"share/errmsg.txt", "hello\n"},
      {"empty.txt", ""},
  };
  Tree() {
    for (const auto& [name, content] : files) write_file(root / name, content);
    fs::permissions(root / "bin/mysqld", fs::perms(0755));
  }
  // Runs the tool inside the tree so that names are relative to it. The command must end where the
  // archive path belongs, which is why the bsdtar commands close with -cf. The output lies beside
  // the tree, so the archive does not pack itself.
  std::string zipped(const std::string& command) {
    const fs::path out = dir / "out.zip";
    // zip adds to an archive that already exists, so a leftover would mix two runs.
    fs::remove(out);
    run("cd '" + root.string() + "' && " + command + " '" + out.string() + "' . >/dev/null 2>&1");
    return read_file(out);
  }
};

// bsdtar keeps the ./ of the packed folder while zip leaves it out. Dropping it turns ./bin/mysqld
// into bin/mysqld, and one expected map serves both tools.
std::map<std::string, std::string> without_prefix(std::map<std::string, std::string> in) {
  std::map<std::string, std::string> out;
  for (auto& [name, content] : in) out[name.rfind("./", 0) == 0 ? name.substr(2) : name] = content;
  return out;
}

TEST(ZipReader, ReadsArchivesOfDebianTools) {
  Tree tree;
  const std::vector<std::pair<std::string, std::string>> tools = {
      {"zip -r -q -0", "stored"},
      {"zip -r -q", "deflate"},
      {"zip -r -q -Z bzip2", "bzip2"},
      {"zip -r -q -fz", "zip64"},
      {"bsdtar --format zip -cf", "bsdtar deflate"},
      {"bsdtar --format zip --options zip:compression=store -cf", "bsdtar stored"},
  };
  for (const auto& [command, label] : tools) {
    SCOPED_TRACE(label);
    ZipArchive archive = open_ok(tree.zipped(command));
    EXPECT_EQ(without_prefix(contents(archive)), tree.files);
    for (const ZipEntry& e : archive.entries()) {
      if (e.name.find("mysqld") != std::string::npos) {
        EXPECT_TRUE(e.is_executable()) << e.name;
      }
      if (e.name.find("errmsg") != std::string::npos) {
        EXPECT_FALSE(e.is_executable()) << e.name;
      }
    }
  }
}

// Each method packs a 1 MiB file and an empty one, giving eight entries, and the same list is
// written once plain and once as ZIP64. Entries must come back in the order they were written,
// since they are compared by index.
TEST(ZipReader, ReadsEveryMethodPlainAndZip64) {
  std::vector<ZipFixtureEntry> entries;
  const std::string big = sample_content(1 << 20, 7);
  for (uint16_t method : {0, 8, 12, 93}) {
    entries.push_back(unix_file("m" + std::to_string(method) + "/big", big, false, method));
    entries.push_back(unix_file("m" + std::to_string(method) + "/empty", "", false, method));
  }
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "zip64" : "plain");
    ZipArchive archive = open_ok(make_zip(entries, zip64));
    ASSERT_EQ(archive.entries().size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(archive.entries()[i].name, entries[i].name);
      auto content = content_of(archive, archive.entries()[i]);
      ASSERT_TRUE(content.ok()) << entries[i].name << ": " << content.error();
      EXPECT_EQ(*content, entries[i].content) << entries[i].name;
    }
  }
}

TEST(ZipReader, DecodesNamesAsTheFormatSays) {
  // The literal is split before the c because c is a hex digit and would otherwise be taken into
  // the escape \xa5.
  ZipFixtureEntry utf8{.name =
                           "th\xC6\xB0 m\xe1\xbb\xa5"
                           "c/t\xe1\xbb\x87p",
                       .content = "x"};
  utf8.utf8_flag = true;
  ZipFixtureEntry cp437{.name = "caf\x82/\x9c.txt", .content = "x"};  // é and £ in code page 437
  ZipFixtureEntry bad_utf8{.name = "a\xff", .content = "x"};
  bad_utf8.utf8_flag = true;
  ZipArchive archive = open_ok(make_zip({utf8, cp437, bad_utf8}));
  ASSERT_EQ(archive.entries().size(), 3u);
  EXPECT_EQ(archive.entries()[0].name, "thư mục/tệp");
  EXPECT_EQ(archive.entries()[1].name, "café/£.txt");
  // The byte 0xFF can never occur in UTF-8; it becomes U+FFFD, EF BF BD in UTF-8, and the archive
  // still opens.
  EXPECT_EQ(archive.entries()[2].name, "a\xEF\xBF\xBD");

  // bsdtar marks UTF-8 names; Debian's zip stores the bytes unmarked, which
  // the format reads as code page 437.
  TempDir dir;
  write_file(dir / "tree" / "tệp.txt", "x");
  const std::string in_tree = "cd '" + (dir / "tree").string() + "' && LANG=C.UTF-8 ";
  run(in_tree + "bsdtar --format zip -cf '" + (dir / "b.zip").string() + "' tệp.txt");
  run(in_tree + "zip -q '" + (dir / "z.zip").string() + "' tệp.txt");
  EXPECT_EQ(open_ok(read_file(dir / "b.zip")).entries().at(0).name, "tệp.txt");
  // The UTF-8 bytes of ệ are E1 BB 87, which code page 437 reads as ß, ╗ and ç.
  EXPECT_EQ(open_ok(read_file(dir / "z.zip")).entries().at(0).name, "tß╗çp.txt");

  // The Info-ZIP Unicode path field counts while it matches the raw name.
  const std::string raw = "t\x88p";  // "têp" in code page 437
  const auto raw_crc = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
  // Builds the extra field with ID 0x7075: a two-byte length, the version 1, the CRC-32 of the raw
  // name and the UTF-8 name, numbers little-endian. The length covers version, CRC and text, so
  // the 5 bytes of tệp give 10. Only its low byte is filled in, which limits the text to 250
  // bytes.
  auto unicode_field = [](const std::string& text, uint32_t crc) {
    std::string field = "\x75\x70";
    field += static_cast<char>(5 + text.size());
    field += '\0';
    field += '\x01';
    for (int i = 0; i < 4; ++i) field += static_cast<char>(crc >> (8 * i));
    return field + text;
  };
  ZipFixtureEntry matching{.name = raw, .content = "x"};
  matching.central_extra = unicode_field("tệp", raw_crc);
  ZipFixtureEntry stale{.name = raw, .content = "x"};
  // One changed bit makes the CRC belong to some other name, so the field is ignored and 0x88 is
  // read from the raw name as ê.
  stale.central_extra = unicode_field("tệp", raw_crc ^ 1);
  ZipArchive fields = open_ok(make_zip({matching, stale}));
  EXPECT_EQ(fields.entries()[0].name, "tệp");
  EXPECT_EQ(fields.entries()[1].name, "têp");
}

TEST(ZipReader, SafeNames) {
  // A name may go up as long as it never passes its start: a/../b has depths 1, 0, 1, while
  // a/../../b reaches -1. Backslashes count as separators, and a leading separator, a drive letter
  // or a NUL byte is refused. The NUL case needs the explicit length, or the string would end
  // after a.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a/b.txt", true},
      {"a/../b", true},
      {"./a", true},
      {"a\\b", true},
      {"", true},
      {"a/", true},
      {"../b", false},
      {"a/../../b", false},
      {"/b", false},
      {"\\b", false},
      {"C:/b", false},
      {"c:b", false},
      {"a\\..\\..\\b", false},
      {std::string("a\0b", 3), false},
      {"..", false},
      {"a/./../..", false},
  };
  for (const auto& [name, safe] : cases) {
    auto result = installer::safe_entry_name(name);
    EXPECT_EQ(result.has_value(), safe) << name;
    if (result) {
      // An accepted name comes back unchanged, with its dots and backslashes still in it.
      EXPECT_EQ(*result, name);
    }
  }
}

TEST(ZipReader, ModesAndLinks) {
  ZipFixtureEntry link{.name = "lib/libx.so", .content = "libx.so.1", .method = 0};
  // The type bits 0120000 mark a symbolic link, 0777 are its permissions; the entry's content is
  // the path it points to.
  link.unix_mode = 0120777;
  ZipFixtureEntry dos{.name = "readme.txt", .content = "x"};  // no Unix mode recorded
  ZipArchive archive =
      open_ok(make_zip({unix_file("bin/run", "#!/bin/sh\n", true), link, dos, unix_dir("d")}));
  const auto& e = archive.entries();
  EXPECT_TRUE(e[0].is_executable());
  EXPECT_FALSE(e[0].is_symlink());
  EXPECT_TRUE(e[1].is_symlink());
  EXPECT_FALSE(e[2].unix_mode.has_value());
  EXPECT_FALSE(e[2].is_executable());
  EXPECT_TRUE(e[3].is_dir());
}

TEST(ZipReader, RefusesWhatIsNotAnArchive) {
  const std::string good = make_zip({unix_file("a", "hello")});
  std::string count_lie = good;
  // The closing record is 22 bytes long when no comment follows it. Twelve from the end is its
  // byte 10, the low byte of the total entry count.
  count_lie[count_lie.size() - 12] = '\x7f';  // 127 entries in a one-entry directory
  std::string outside = good;
  // Three from the end is byte 19 of that record, the top byte of the directory offset, so the
  // offset becomes at least 0x7F000000, about 2 GB.
  outside[outside.size() - 3] = '\x7f';  // the directory's offset beyond the end
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},
      {"<html>not found</html>", "html"},
      {good.substr(0, good.size() - 10), "cut short"},
      {count_lie, "count beyond the directory"},
      {outside, "directory outside"},
  };
  for (const auto& [bytes, label] : cases) {
    auto archive = ZipArchive::open(bytes);
    EXPECT_FALSE(archive.ok()) << label;
    if (!archive) {
      EXPECT_EQ(archive.error().rfind("invalid Zip archive: ", 0), 0u) << archive.error();
    }
  }
}

TEST(ZipReader, DamagedEntriesAreErrorsAfterWhatWasRead) {
  const std::string text = sample_content(100000, 3);
  ZipFixtureEntry bad_crc = unix_file("bad", text);
  bad_crc.bad_crc = true;
  ZipFixtureEntry encrypted = unix_file("secret", "x");
  encrypted.encrypted_flag = true;
  ZipFixtureEntry unknown = unix_file("lzma", "x", false, 14);
  std::string bytes = make_zip({bad_crc, encrypted, unknown, unix_file("broken", text, false, 93)});
  // Damage the zstd stream of the last entry in its middle.
  const size_t broken_at = bytes.find("broken") + 6 + 40;
  // The local entries precede the central directory, so the search meets the name in the local
  // header first; the 6 skips the name and the 40 leads into the compressed data.
  for (size_t i = 0; i < 16; ++i) bytes[broken_at + i] = static_cast<char>(0xA5 ^ i);
  ZipArchive archive = open_ok(bytes);
  const auto& e = archive.entries();

  // Collects outside content_of, which would drop the bytes on an error. The checksum can be
  // judged only after the last byte, so a sink must not rely on what it received until read
  // returns without an error.
  std::string got;
  auto read = archive.read(e[0], [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "invalid Zip archive: Invalid checksum");
  EXPECT_EQ(got, text);  // every byte reached the sink before the mismatch showed

  // Encryption and unknown methods are errors of the single entry: the archive opened, and its
  // other entries stay readable.
  EXPECT_EQ(content_of(archive, e[1]).error(),
            "unsupported Zip archive: Encrypted files are not supported");
  EXPECT_EQ(content_of(archive, e[2]).error(),
            "unsupported Zip archive: Compression method not supported");
  EXPECT_FALSE(content_of(archive, e[3]).ok());
}

TEST(ZipReader, SinkStopsTheRead) {
  ZipArchive archive = open_ok(make_zip({unix_file("a", sample_content(2 << 20, 5))}));
  int calls = 0;
  // The sink accepts the first chunk and declines the second. The 2 MiB of content must not fit
  // into one chunk, or the count would stay at 1. Stopping is a normal result, not an error.
  auto read = archive.read(archive.entries()[0], [&](std::string_view) { return ++calls < 2; });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, ReadEnd::StoppedBySink);
  EXPECT_EQ(calls, 2);
}

TEST(ZipReader, EntryLargerThanRecordedStops) {
  // A deflate entry that claims 10 bytes but inflates to a megabyte.
  std::string bytes = make_zip({unix_file("bomb", std::string(1 << 20, 'a'))});
  // Patch the recorded size (local and central) down to 10.
  for (size_t at = 0; (at = bytes.find("bomb", at)) != std::string::npos; at += 4) {
    // The name follows 30 fixed bytes in a local header and 46 in a central one. The uncompressed
    // size is at offset 22 or 24, hence 8 or 22 bytes before the name.
    const size_t size_field = bytes.compare(at - 30, 4, "PK\x03\x04") == 0 ? at - 8 : at - 22;
    // The explicit length 4 keeps the zero bytes, giving a little-endian 10.
    bytes.replace(size_field, 4, std::string("\x0a\0\0\0", 4));
  }
  ZipArchive archive = open_ok(bytes);
  size_t got = 0;
  auto read = archive.read(archive.entries()[0], [&](std::string_view chunk) {
    got += chunk.size();
    return true;
  });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "invalid Zip archive: Entry is larger than its recorded size");
  // The limit holds before the sink is called: it never sees more than the recorded 10 bytes, even
  // though the read fails.
  EXPECT_LE(got, 10u);
}

}  // namespace
}  // namespace varnoke::test
