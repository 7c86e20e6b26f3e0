// The texts database administration hands to MySQL and its tools, and the
// gzip streams of dumps.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "db_admin/database_commands.h"
#include "db_admin/gzip_stream.h"
#include "db_admin/mysql_batch.h"
#include "db_admin/mysql_tools.h"
#include "db_admin/password_reset.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

TEST(DbAdminText, NamesAndClientOutput) {
  // Letters, digits and the underscore stand for themselves; other characters become "@" and four
  // hex digits. "-" is 0x2d and gives "@002d", "." is 0x2e and gives "@002e".
  EXPECT_EQ(db_admin::encoded_folder_name("shop-db.2024"), "shop@002ddb@002e2024");
  EXPECT_EQ(db_admin::encoded_folder_name("plain_name"), "plain_name");
  // A leading dash, a space, a dot and letters outside ASCII are all accepted; what is refused
  // below is the empty name, the quote characters and the semicolon.
  for (const char* good : {"shop", "-dash", "a b", "ü.x"}) {
    EXPECT_TRUE(db_admin::is_accepted_database_name(good)) << good;
  }
  for (const char* bad : {"", "a`b", "a'b", "a\"b", "a;b"}) {
    EXPECT_FALSE(db_admin::is_accepted_database_name(bad)) << bad;
  }
  // mysql -N -B escapes backslash, tab, line feed and NUL in names.
  EXPECT_EQ(db_admin::batch_lines("t1\na\\\\b\r\nc\\td\ne\\nf\ng\\0h\n"),
            (std::vector<std::string>{"t1", "a\\b", "c\td", "e\nf", std::string("g\0h", 3)}));
  // Empty output means no names at all, not one empty name.
  EXPECT_TRUE(db_admin::batch_lines("").empty());
  // Rows are cut at the TABs the client writes, not at escaped ones.
  EXPECT_EQ(db_admin::batch_rows("a\\tb\tVIEW\nc\tBASE TABLE\r\nd\n"),
            (std::vector<std::vector<std::string>>{{"a\tb", "VIEW"}, {"c", "BASE TABLE"}, {"d"}}));
}

TEST(DbAdminText, PasswordsInTheInitFileAndTheOptionFile) {
  // The length 13 is given because the text holds a NUL that would otherwise end it. The literal
  // is split before "f" since "\x1a" would take that letter as another hex digit.
  EXPECT_EQ(db_admin::sql_string_body(std::string("a'b\\c\nd\re\x1a"
                                                  "f\0g",
                                                  13)),
            "a\\'b\\\\c\\nd\\re\\Zf\\0g");
  const std::string empty = db_admin::reset_init_sql("");
  // Root at localhost is changed only if it exists, while the two loopback addresses are created
  // when missing. Each still needs its ALTER, because CREATE USER IF NOT EXISTS leaves the
  // password of an existing account as it was.
  EXPECT_EQ(empty,
            "ALTER USER IF EXISTS 'root'@'localhost' IDENTIFIED BY '';\n"
            "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '';\n"
            "ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '';\n"
            "GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;\n"
            "CREATE USER IF NOT EXISTS 'root'@'::1' IDENTIFIED BY '';\n"
            "ALTER USER 'root'@'::1' IDENTIFIED BY '';\n"
            "GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;\n"
            "FLUSH PRIVILEGES;");
  // Every statement stays on its own line whatever the password holds.
  const std::string tricky = db_admin::reset_init_sql("x';\nDROP DATABASE mysql;--");
  // Eight statements are parted by seven line feeds. The password appears in five of them, so a
  // raw line feed in it would make twelve.
  EXPECT_EQ(std::count(tricky.begin(), tricky.end(), '\n'), 7);
  EXPECT_NE(tricky.find("BY 'x\\';\\nDROP DATABASE mysql;--'"), std::string::npos);

  // The double quotes around the value keep "#" and ";" from starting a comment; within them the
  // quote, backslash, line feed and tab are escaped.
  EXPECT_EQ(db_admin::client_option_text("p\"a\\s\ns\tw#;x"),
            "[client]\npassword=\"p\\\"a\\\\s\\ns\\tw#;x\"\n");
  EXPECT_FALSE(db_admin::is_presentable_password(std::string("a\0b", 3)));
}

TEST(DbAdminText, PrivateFilesAreOwnerOnlyAndGoAway) {
  TempDir dir("dbadmin-private");
  fs::path kept;
  {
    auto file = db_admin::PrivateFile::create("secret-", ".cnf", dir.path());
    ASSERT_TRUE(file.ok()) << file.error();
    kept = file->path();
    EXPECT_EQ(kept.parent_path(), dir.path());
    EXPECT_EQ(kept.extension(), ".cnf");
    // Masking with perms::all leaves the special mode bits out of the comparison, which then asks
    // for exactly 0600.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(file->write("x").ok());
  }
  // The file went with the PrivateFile object at the end of the block above.
  EXPECT_FALSE(fs::exists(kept));
  fs::path folder;
  {
    auto made = db_admin::PrivateFolder::create("varnoke-unit-");
    ASSERT_TRUE(made.ok()) << made.error();
    folder = made->path();
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    write_file(folder / "inside", "y");
  }
  // The folder goes together with a file that PrivateFolder did not write itself.
  EXPECT_FALSE(fs::exists(folder));
}

// The gzip writer's output read back by the reader and by gzip itself.
TEST(GzipStream, RoundTripMembersAndDamagedStreams) {
  TempDir dir("dbadmin-gzip");
  std::string plain;
  // The largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int.
  for (int i = 0; i < 200000; ++i)
    plain += "INSERT INTO t VALUES (" + std::to_string(i * 7919) + ");\n";
  {
    base::UniqueFd fd(::open((dir / "a.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    auto writer = db_admin::GzipWriter::open(fd.get());
    ASSERT_TRUE(writer.ok());
    // substr() stops at the end of the text, so the last piece may be shorter than 100000 bytes.
    for (size_t at = 0; at < plain.size(); at += 100000) {
      ASSERT_TRUE(writer->write(std::string_view(plain).substr(at, 100000)).ok());
    }
    // The stream is complete only after finish(), so it comes before the file is read back.
    ASSERT_TRUE(writer->finish().ok());
  }
  const std::string packed = read_file(dir / "a.gz");
  EXPECT_TRUE(db_admin::has_gzip_magic(packed));
  platform::Command gunzip;
  gunzip.program = "/bin/gzip";
  gunzip.args = {"-dc", (dir / "a.gz").string()};
  auto by_gzip = platform::run(gunzip);
  ASSERT_TRUE(by_gzip.ok() && by_gzip->success());
  EXPECT_EQ(by_gzip->out, plain);

  // Unpacks the bytes through a file in 4096-byte reads and returns the first error met, whether
  // from opening or from a later read.
  auto read_all = [&](const std::string& bytes) -> Result<std::string> {
    write_file(dir / "in.gz", bytes);
    base::UniqueFd fd(::open((dir / "in.gz").c_str(), O_RDONLY));
    auto reader = db_admin::GzipReader::open(fd.get());
    if (!reader) return reader.take_error();
    std::string out;
    char buffer[4096];
    for (;;) {
      auto n = reader->read(buffer, sizeof buffer);
      if (!n) return n.take_error();
      // A read of zero bytes is the end of the stream; text gathered before an error is never
      // returned as a success.
      if (*n == 0) return out;
      out.append(buffer, *n);
    }
  };
  auto whole = read_all(packed);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(*whole, plain);
  // Gzip members may follow one another in a file, and their texts are then joined.
  auto twice = read_all(packed + packed);
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(*twice, plain + plain);
  // An empty member between two is still gzip.
  write_file(dir / "empty", "");
  gunzip.args = {"-c", (dir / "empty").string()};
  const std::string empty_member = platform::run(gunzip)->out;
  auto with_empty = read_all(packed + empty_member + packed);
  ASSERT_TRUE(with_empty.ok()) << with_empty.error();
  EXPECT_EQ(with_empty->size(), 2 * plain.size());

  // In turn: cut in the middle, cut by the last four bytes of the eight-byte trailer (the length),
  // followed by foreign bytes, followed by only the first byte of another member's magic, and no
  // gzip from the start.
  for (const std::string& damaged :
       {packed.substr(0, packed.size() / 2), packed.substr(0, packed.size() - 4),
        packed + "garbage", packed + "\x1f", std::string("not gzip at all")}) {
    EXPECT_FALSE(read_all(damaged).ok()) << damaged.size();
  }
}

}  // namespace
}  // namespace varnoke::test
