// The three download commands through the runner, against the stand-in
// update service on loopback: layouts, the already-installed answers, the
// failure texts, hostile archives, and that nothing half-installed remains.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "platform/layout.h"
#include "support/file_tree.h"
#include "support/http.h"
#include "support/invoker.h"
#include "support/temp_dir.h"
#include "support/update_service.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// A runner pointed at a stand-in update service with its own fixture folder;
// `env` adds variables.
struct Downloads {
  // Declared before the service, which is built from its path. Members are destroyed in reverse
  // order, so the runner goes first, then the service, then the folder it serves from.
  TempDir fixtures{"varnoke-updates"};
  UpdateServiceStandIn service{fixtures.path()};
  // Held by pointer because its options need the service's address, which is known once the
  // service has been built.
  std::unique_ptr<Invoker> runner;
  explicit Downloads(std::map<std::string, std::string> env = {}) {
    Invoker::Options o;
    o.env = std::move(env);
    o.env["VARNOKE_UPDATE_URL"] = service.url();
    runner = std::make_unique<Invoker>(o);
  }
  fs::path data() const { return runner->data_dir(); }
  fs::path mysql(const std::string& version) const {
    return platform::layout::mysql_versions_dir(data()) / version;
  }
  fs::path postgresql(const std::string& version) const {
    return platform::layout::postgresql_versions_dir(data()) / version;
  }
  fs::path php(const std::string& version) const {
    return platform::layout::php_version_dir(data(), version);
  }
  fs::path modules() const { return platform::layout::apache_modules_dir(data()); }
  // Where downloads are staged before they move into place.
  fs::path staging() const { return data() / platform::layout::kBinaries / ".partial"; }
  std::string url(const std::string& path) const { return service.url() + "/" + path; }
  Json args(const std::string& version, const std::string& path) const {
    return {{"version", version}, {"url", url(path)}};
  }
};

// The whole release sits in one top folder, as published archives often do. The .DS_Store and
// __MACOSX entries are leftovers of macOS packing that an install must drop.
std::string release_archive(const std::string& top, const std::string& server) {
  return make_zip({
      unix_dir(top),
      unix_file(top + "/bin/" + server, "#!/bin/sh\necho " + server + "\n", true, 93),
      unix_file(top + "/bin/initdb", "#!/bin/sh\n", true, 12),
      unix_file(top + "/share/errmsg.sys", sample_content(50000, 4), false, 8),
      unix_file(top + "/.DS_Store", "x"),
      unix_file("__MACOSX/" + top + "/._mysqld", "x"),
  });
}

TEST(DownloadServer, InstallsAReleaseArchiveOnceAndReportsProgress) {
  Downloads s;
  s.service.put("mysql/linux/mysql-8.0.36.zip", release_archive("mysql-8.0.36-linux", "mysqld"));
  s.service.put("pg/postgresql-16.2.zip", release_archive("pgsql", "postgres"));

  EXPECT_EQ(s.runner->value("download_mysql_version",
                            s.args("8.0.36", "files/mysql/linux/mysql-8.0.36.zip")),
            "Tải MySQL 8.0.36 thành công!");
  // The archive's top folder is gone, so bin/ lies directly in the version folder, and neither of
  // the macOS leftovers was unpacked.
  EXPECT_EQ(tree_of(s.mysql("8.0.36")), (std::set<std::string>{"bin/", "bin/mysqld", "bin/initdb",
                                                               "share/", "share/errmsg.sys"}));
  // The execute bit follows the mode stored in the archive: set for the program, clear for the
  // data file.
  EXPECT_TRUE(is_executable(s.mysql("8.0.36") / "bin/mysqld"));
  EXPECT_FALSE(is_executable(s.mysql("8.0.36") / "share/errmsg.sys"));
  EXPECT_EQ(s.runner->value("get_mysql_versions"), Json::array({"8.0.36"}));

  // One event with bytes received is enough; how many are sent depends on how the data arrives.
  bool progress = false;
  for (const Json& e : s.runner->events()) {
    if (e["event"] == "download_progress" && e["payload"]["kind"] == "mysql" &&
        e["payload"]["version"] == "8.0.36" && e["payload"]["received"].get<uint64_t>() > 0) {
      progress = true;
    }
  }
  EXPECT_TRUE(progress);

  EXPECT_EQ(
      s.runner->value("download_postgresql_version", s.args("16.2", "pg/postgresql-16.2.zip")),
      "Tải PostgreSQL 16.2 thành công!");
  EXPECT_TRUE(is_executable(s.postgresql("16.2") / "bin/postgres"));

  // Installed: answered without a request (the address is not even looked at).
  for (const auto& [cmd, version] : {std::pair{"download_mysql_version", "8.0.36"},
                                     std::pair{"download_postgresql_version", "16.2"}}) {
    // The address is one where a download would fail, so a success answer shows that the installed
    // program was found first.
    EXPECT_EQ(s.runner->value(cmd, {{"version", version}, {"url", "http://127.0.0.1:1/none.zip"}}),
              "Phiên bản này đã có sẵn!");
  }
  // The staging folder may remain, but it must be empty.
  EXPECT_FALSE(fs::exists(s.staging()) && !fs::is_empty(s.staging()));
}

TEST(DownloadServer, IncompleteFolderIsCompletedAndKeepsItsOtherFiles) {
  Downloads s;
  // The folder exists but has no bin/mysqld, so it does not count as installed. The download must
  // go ahead and merge into it instead of replacing it.
  write_file(s.mysql("8.0.36") / "my-notes.txt", "mine");
  write_file(s.mysql("8.0.36") / "bin/mysqld.old", "old");
  s.service.put("m.zip", release_archive("top", "mysqld"));
  EXPECT_EQ(s.runner->value("download_mysql_version", s.args("8.0.36", "m.zip")),
            "Tải MySQL 8.0.36 thành công!");
  EXPECT_EQ(read_file(s.mysql("8.0.36") / "my-notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(s.mysql("8.0.36") / "bin/mysqld.old"));
  EXPECT_TRUE(is_executable(s.mysql("8.0.36") / "bin/mysqld"));
}

TEST(DownloadServer, FailuresLeaveNothingBehind) {
  Downloads s;
  s.service.put("html.zip", "<html>not an archive</html>");
  // The stored checksum does not fit the content, so the fault shows up while the entry is being
  // unpacked, after the download itself has succeeded.
  ZipFixtureEntry bad = unix_file("bin/mysqld", sample_content(20000, 1), true);
  bad.bad_crc = true;
  s.service.put("bad-crc.zip", make_zip({bad, unix_file("README", "r")}));
  // Fetched by the last step. The refused redirects also name good.zip, but on other hosts.
  s.service.put("good.zip", release_archive("top", "mysqld"));
  const std::string base = s.service.url();
  struct Case {
    std::string url;
    std::string error;  // the whole text, or a prefix ending in ": "
  };
  // The address rules apply to a redirect's target as well as to the first address: those cases
  // start on the loopback service and are refused at the next hop. The two cut-off answers differ
  // in their announced length: 100000 bytes fail when the data ends early, while 5000000000 exceed
  // the limit of 2048 MiB, or 2147483648 bytes.
  const std::vector<Case> cases = {
      {base + "/missing.zip", "Server trả về lỗi: 404 Not Found tại " + base + "/missing.zip"},
      {base + "/html.zip",
       "Lỗi đọc file ZIP: invalid Zip archive: Could not find central directory end"},
      {base + "/bad-crc.zip",
       "Lỗi đọc file ZIP: bin/mysqld: invalid Zip archive: Invalid checksum"},
      {base + "/__cut?length=100000&send=10", "Lỗi tải dữ liệu: "},
      {base + "/__cut?length=5000000000&send=10",
       "Lỗi tải dữ liệu: the response is larger than 2048 MiB, the most accepted"},
      {"http://127.0.0.1:1/none.zip", "Lỗi kết nối Server: "},
      {"http://example.com/m.zip",
       "Lỗi kết nối Server: refused to fetch http://example.com/m.zip: "
       "plain http is allowed only on this machine"},
      // A name the client would look up, though it reads like this machine.
      {"http://127.999.999.999/m.zip",
       "Lỗi kết nối Server: refused to fetch http://127.999.999.999/m.zip: "
       "plain http is allowed only on this machine"},
      {base + "/__redirect?to=http%3A%2F%2F127.0.0.256%2Fgood.zip",
       "Lỗi kết nối Server: refused to fetch http://127.0.0.256/good.zip: plain http is allowed "
       "only on this machine"},
      {base + "/__redirect?to=http%3A%2F%2Fexample.com%2Fgood.zip",
       "Lỗi kết nối Server: refused to fetch http://example.com/good.zip: plain http is allowed "
       "only on this machine"},
      {"file:///etc/passwd",
       "Lỗi kết nối Server: refused to fetch file:///etc/passwd: URL scheme is not allowed"},
      {"ftp://127.0.0.1/m.zip",
       "Lỗi kết nối Server: refused to fetch ftp://127.0.0.1/m.zip: URL scheme is not allowed"},
      {"not an address", "Lỗi kết nối Server: "},
  };
  for (const Case& c : cases) {
    const std::string error =
        s.runner->error("download_mysql_version", {{"version", "8.0.36"}, {"url", c.url}});
    // An expected text ending in ": " is a prefix, used where the rest comes from the network
    // layer and may vary. The received text must then be longer, so that some reason does follow.
    if (c.error.size() >= 2 && c.error.compare(c.error.size() - 2, 2, ": ") == 0) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.url << " -> " << error;
      EXPECT_GT(error.size(), c.error.size()) << c.url;
    } else {
      EXPECT_EQ(error, c.error) << c.url;
    }
    // Checked after each case because they share one version: a folder left behind could change
    // the answer to the next.
    EXPECT_FALSE(fs::exists(s.mysql("8.0.36"))) << c.url;
  }
  EXPECT_EQ(s.runner->value("get_mysql_versions"), Json::array());
  EXPECT_TRUE(tree_of(s.staging()).empty());

  // A redirect on this machine is followed, and the next call installs.
  EXPECT_EQ(s.runner->value("download_mysql_version",
                            s.args("8.0.36", "__redirect?to=%2Fgood.zip&status=302")),
            "Tải MySQL 8.0.36 thành công!");
}

TEST(DownloadServer, HostileArchivesWriteOnlyInsideTheVersionFolder) {
  Downloads s;
  // A zip archive stores a link's target as the entry's content. This one climbs out of the
  // version folder.
  ZipFixtureEntry link{.name = "bin/evil-link", .content = "../../../../outside", .method = 0};
  // The octal mode marks a symbolic link (0120000) with permissions 777.
  link.unix_mode = 0120777;
  ZipFixtureEntry setuid = unix_file("bin/setuid", "x");
  // A regular file (0100000) with the setuid bit (04000) and permissions 755.
  setuid.unix_mode = 0104755;
  // Four names are absolute or climb out: ../../escaped-1, /tmp/escaped-2, C:/escaped-3 and the
  // one with backslashes. They make up the 4 in the answer. The link has a harmless name and is
  // not counted, though it is not created either. The entry bin/evil-link/through comes after it
  // and would be written outside if the link were there.
  s.service.put("hostile.zip",
                make_zip({unix_file("../../escaped-1", "x"), unix_file("/tmp/escaped-2", "x"),
                          unix_file("C:/escaped-3", "x"), unix_file("bin\\..\\..\\escaped-4", "x"),
                          link, setuid, unix_file("bin/mysqld", "#!/bin/sh\n", true),
                          unix_file("bin/evil-link/through", "x"), unix_file("README", "r")},
                         true));
  // The answer says how many entries were left out for their name.
  EXPECT_EQ(s.runner->value("download_mysql_version", s.args("9.0", "hostile.zip")),
            "Tải MySQL 9.0 thành công! Đã bỏ qua 4 mục có đường dẫn không an toàn (tuyệt đối hoặc "
            "ra ngoài thư mục cài đặt) trong file ZIP.");
  // bin/evil-link/ is a real folder here, made for the file below it, not the link from the
  // archive.
  EXPECT_EQ(tree_of(s.mysql("9.0")),
            (std::set<std::string>{"bin/", "bin/mysqld", "bin/setuid", "bin/evil-link/",
                                   "bin/evil-link/through", "README"}));
  struct stat info {};
  ASSERT_EQ(::stat((s.mysql("9.0") / "bin/setuid").c_str(), &info), 0);
  // The mask 07000 covers setuid, setgid and the sticky bit.
  EXPECT_EQ(info.st_mode & 07000, 0u);  // no setuid bit
  // Walks the whole data folder, since an escaped file could land beside the version folder and
  // still be inside the data.
  for (const std::string& path : tree_of(s.data())) {
    EXPECT_EQ(path.find("escaped"), std::string::npos) << path;
  }
  EXPECT_FALSE(fs::exists("/tmp/escaped-2"));
}

// Makes an entry whose content is the link's target and whose mode marks it as a symbolic link.
ZipFixtureEntry link_entry(std::string name, std::string target) {
  ZipFixtureEntry link{.name = std::move(name), .content = std::move(target), .method = 0};
  link.unix_mode = 0120777;
  return link;
}

TEST(DownloadServer, AReleaseWithLinksInstallsAndItsServerRuns) {
  Downloads s;
  // Both links are relative and point to a file beside them, so they still hold after the top
  // folder is stripped and the tree is moved into place.
  s.service.put(
      "mariadb.zip",
      make_zip({unix_file("mariadb-11.4/bin/mariadbd", "#!/bin/sh\necho mariadbd\n", true),
                link_entry("mariadb-11.4/bin/mysqld", "mariadbd"),
                unix_file("mariadb-11.4/lib/libmariadb.so.3", "so"),
                link_entry("mariadb-11.4/lib/libmariadb.so", "libmariadb.so.3")}));
  EXPECT_EQ(s.runner->value("download_mysql_version", s.args("11.4", "mariadb.zip")),
            "Tải MySQL 11.4 thành công!");
  // read_symlink gives the stored text, which must be the archive's own relative target and not a
  // path into the staging folder.
  EXPECT_EQ(fs::read_symlink(s.mysql("11.4") / "bin/mysqld"), "mariadbd");
  EXPECT_EQ(fs::read_symlink(s.mysql("11.4") / "lib/libmariadb.so"), "libmariadb.so.3");
  EXPECT_TRUE(is_executable(s.mysql("11.4") / "bin/mysqld"));
}

TEST(DownloadServer, AVersionWhoseServerCannotStartIsAFailedDownload) {
  Downloads s;
  // An ELF program of this machine's word size for a processor no machine has.
  std::string foreign_elf(
      "\x7f"
      "ELF",
      4);
  // 64 bytes are the size of a 64-bit ELF header; the bytes not set below stay zero. The magic
  // above is written as two literals because E is a hex digit and would otherwise join the \x7f
  // escape.
  foreign_elf.resize(64, '\0');
  // The word size is that of the test's own build, so the file differs from a native program in
  // its processor and not in its class.
  foreign_elf[4] = sizeof(void*) == 8 ? 2 : 1;  // ELFCLASS64 or ELFCLASS32
  foreign_elf[5] = 1;                           // little-endian
  foreign_elf[16] = 2;                          // ET_EXEC
  // Bytes 18 and 19 hold the processor number, low byte first, so these two give 0x1234.
  foreign_elf[18] = 0x34;
  foreign_elf[19] = 0x12;
  struct Case {
    const char* label;
    std::vector<ZipFixtureEntry> entries;
    std::string error;  // {p}: the program's path in the version folder
  };
  // The cases go from no program at all to one that is there but cannot run. A link whose target
  // is missing gives the same text as no program, while a folder in its place counts as present
  // but not a regular file.
  const std::vector<Case> cases = {
      {"no server program",
       {unix_file("mysql/bin/mysqld.exe", "MZ", true), unix_file("mysql/README", "r")},
       "Bản tải về không có chương trình {p}"},
      {"a link to a program the archive lacks",
       {link_entry("mysql/bin/mysqld", "mariadbd"), unix_file("mysql/README", "r")},
       "Bản tải về không có chương trình {p}"},
      {"a program without its execute bit",
       {unix_file("mysql/bin/mysqld", "#!/bin/sh\n", false)},
       "Chương trình {p} trong bản tải về không chạy được: not marked executable"},
      {"a program for another machine",
       {unix_file("mysql/bin/mysqld", foreign_elf, true)},
       "Chương trình {p} trong bản tải về không chạy được: a program built for another kind of "
       "machine"},
      {"a script whose interpreter is missing",
       {unix_file("mysql/bin/mysqld", "#!/nonexistent/sh\n", true)},
       "Chương trình {p} trong bản tải về không chạy được: a script whose interpreter "
       "/nonexistent/sh cannot run here"},
      {"a folder in its place",
       {unix_dir("mysql/bin/mysqld")},
       "Chương trình {p} trong bản tải về không chạy được: not a regular file"},
  };
  // The error names the final place in the version folder, although the files have not stayed
  // there.
  std::string p = (s.mysql("8.0") / "bin/mysqld").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same name is used again, so each case replaces the archive of the one before.
    s.service.put("m.zip", make_zip(c.entries));
    std::string expected = c.error;
    // Replaces the 3 characters of the placeholder. Each expected text must contain it, because
    // replace throws when find returns npos.
    expected.replace(expected.find("{p}"), 3, p);
    EXPECT_EQ(s.runner->error("download_mysql_version", s.args("8.0", "m.zip")), expected);
    // The next case uses the same version, so a folder with a program left here would be answered
    // as already installed.
    EXPECT_FALSE(fs::exists(s.mysql("8.0")));
    EXPECT_TRUE(tree_of(s.staging()).empty());
  }
  // PostgreSQL's program is checked the same way.
  s.service.put("pg.zip", make_zip({unix_file("pgsql/bin/initdb", "#!/bin/sh\n", true)}));
  // initdb alone is not enough; the program that must be there is bin/postgres.
  EXPECT_EQ(s.runner->error("download_postgresql_version", s.args("16", "pg.zip")),
            "Bản tải về không có chương trình " + (s.postgresql("16") / "bin/postgres").string());
}

TEST(DownloadServer, AnArchiveThatUnpacksPastTheLimitIsRefused) {
  // Lowers the limit for this runner to 2 MiB, or 2097152 bytes, so that an archive of a few MiB
  // can exceed it.
  Downloads s(std::map<std::string, std::string>{{"VARNOKE_TEST_MAX_UNPACKED_MIB", "2"}});
  // 3 MiB of ordinary content against a 2 MiB limit; a 20 MiB entry of
  // zeros that compresses a thousandfold against the ratio limit.
  s.service.put("big.zip",
                make_zip({unix_file("top/bin/mysqld", "#!/bin/sh\n", true),
                          unix_file("top/share/a", sample_content(3u << 20, 5), false, 0)}));
  s.service.put("bomb.zip",
                make_zip({unix_file("top/bin/mysqld", "#!/bin/sh\n", true),
                          unix_file("top/share/zeros", std::string(20u << 20, '\0'), false, 93)}));
  EXPECT_EQ(s.runner->error("download_mysql_version",
                            {{"version", "8.0"}, {"url", s.service.url() + "/big.zip"}}),
            "Lỗi đọc file ZIP: the archive unpacks to more than 2 MiB, the most accepted");
  // 20 MiB would also pass the 2 MiB limit, but the error names the ratio, so that check stops the
  // entry first. At 256 to 1, 20971520 bytes would need at least 81920 compressed bytes, and a run
  // of zeros takes far fewer.
  EXPECT_EQ(s.runner->error("download_mysql_version",
                            {{"version", "8.0"}, {"url", s.service.url() + "/bomb.zip"}}),
            "Lỗi đọc file ZIP: top/share/zeros: the entry unpacks to more than 256 times its "
            "compressed size");
  s.service.put("php/linux/8.3.0.zip",
                make_zip({unix_file("8.3.0/php-cgi", sample_content(3u << 20, 6), true, 0)}));
  // The PHP download has its own command and no url argument, but the same limit on unpacked size
  // holds for it.
  EXPECT_EQ(s.runner->error("download_php_version", {{"version", "8.3.0"}}),
            "Lỗi đọc file ZIP: the archive unpacks to more than 2 MiB, the most accepted");
  // The archives have the server program as their first entry, so it may have been unpacked before
  // the limit was reached. Nothing of it may remain.
  EXPECT_TRUE(tree_of(platform::layout::mysql_versions_dir(s.data())).empty());
  EXPECT_TRUE(tree_of(platform::layout::php_root(s.data())).empty());
  EXPECT_TRUE(tree_of(s.staging()).empty());
}

TEST(DownloadServer, VersionsThatNameNoFolderAreRefused) {
  Downloads s;
  for (const std::string version : {"", ".", "..", "../8.0", "8.0/x", "a:b", "a\\b"}) {
    for (const char* cmd : {"download_mysql_version", "download_postgresql_version"}) {
      // No m.zip is served here, so a version checked after the request would give a 404 text
      // instead.
      EXPECT_EQ(s.runner->error(cmd, {{"version", version}, {"url", s.url("m.zip")}}),
                "Phiên bản không hợp lệ: " + version);
    }
    EXPECT_EQ(s.runner->error("download_php_version", {{"version", version}}),
              "Phiên bản không hợp lệ: " + version);
  }
  // Not even a staging folder may appear, so the name has to be checked before anything is
  // created.
  EXPECT_TRUE(tree_of(s.data() / platform::layout::kBinaries).empty());
}

TEST(DownloadServer, TwoCallsForOneVersionDoNotInterleave) {
  Downloads s;
  std::vector<ZipFixtureEntry> entries;
  // Forty files keep the unpacking busy for a while, which gives two unordered calls a chance to
  // overlap.
  for (int i = 0; i < 40; ++i) {
    entries.push_back(unix_file("bin/f" + std::to_string(i), sample_content(20000, i), false, 12));
  }
  entries.push_back(unix_file("bin/mysqld", "#!/bin/sh\n", true));
  entries.push_back(unix_file("README", "r"));
  s.service.put("m.zip", make_zip(entries));
  // Sent as raw lines without waiting, so the second request is on its way before the first is
  // answered.
  s.runner->send_line(R"({"id":"a","cmd":"download_mysql_version","args":)" +
                      s.args("8.0", "m.zip").dump() + "}");
  s.runner->send_line(R"({"id":"b","cmd":"download_mysql_version","args":)" +
                      s.args("8.0", "m.zip").dump() + "}");
  // A multiset, because the answers may arrive in either order.
  std::multiset<std::string> answers;
  for (int i = 0; i < 2; ++i) {
    auto line = s.runner->next_answer(std::chrono::seconds(60));
    ASSERT_TRUE(line.has_value());
    ASSERT_TRUE((*line)["ok"].get<bool>()) << line->dump();
    answers.insert((*line)["value"].get<std::string>());
  }
  // One call does the install and the other, having waited for it, finds the version there. Two
  // success texts would mean that both had unpacked into the same folder.
  EXPECT_EQ(answers,
            (std::multiset<std::string>{"Phiên bản này đã có sẵn!", "Tải MySQL 8.0 thành công!"}));
  // 40 numbered files, mysqld, README and the bin/ folder itself make 43.
  EXPECT_EQ(tree_of(s.mysql("8.0")).size(), 43u);
}

// A PHP archive as a release would carry it on Linux: the programs, the
// extensions, the templates and the Apache module.
std::string php_archive(const std::string& version) {
  // The production template holds extension_dir as a commented line, which is the line an install
  // has to turn into a real setting.
  return make_zip({
      unix_dir(version),
      unix_file(version + "/php-cgi", "#!/bin/sh\n", true, 93),
      unix_file(version + "/ext/opcache.so", sample_content(30000, 2), false, 8),
      unix_file(version + "/php.ini-production",
                "[PHP]\n;extension_dir = \"ext\"\nmemory_limit = 128M\n"),
      unix_file(version + "/php.ini-development", "[PHP]\n"),
      unix_file(version + "/modules/libphp.so", "module", false, 12),
  });
}

TEST(DownloadPhp, InstallsTheVersionItsModuleAndPhpIni) {
  Downloads s;
  // The command gets a version and no address, so it builds this path below the update service's
  // address itself.
  s.service.put("php/linux/8.3.4.zip", php_archive("8.3.4"));
  EXPECT_EQ(s.runner->value("download_php_version", {{"version", "8.3.4"}}),
            "Đã cài đặt thành công PHP 8.3.4!");
  const fs::path dir = s.php("8.3.4");
  // modules/ is missing because its content moves to the shared Apache folder, and etc/php.ini is
  // new, made from the production template.
  EXPECT_EQ(tree_of(dir),
            (std::set<std::string>{"php-cgi", "ext/", "ext/opcache.so", "php.ini-production",
                                   "php.ini-development", "etc/", "etc/php.ini"}));
  EXPECT_TRUE(is_executable(dir / "php-cgi"));
  // The line loses its semicolon and gets the version's full ext path; the lines around it stay as
  // they were.
  EXPECT_EQ(read_file(dir / "etc/php.ini"),
            "[PHP]\nextension_dir = \"" + (dir / "ext").string() + "\"\nmemory_limit = 128M\n");
  // The version goes into the file name so that the modules of several PHP versions can lie side
  // by side in one folder.
  EXPECT_EQ(read_file(s.modules() / "php8.3.4_libphp.so"), "module");
  EXPECT_EQ(s.runner->value("get_php_versions"), Json::array({"8.3.4"}));
  EXPECT_EQ(s.runner->value("download_php_version", {{"version", "8.3.4"}}),
            "Phiên bản này đã có sẵn!");

  // Deleting it removes the module too; the version can then come again.
  s.runner->value("delete_php_version", {{"version", "8.3.4"}});
  // If the module stayed, Apache's folder would hold a file of a version that is no longer
  // installed.
  EXPECT_FALSE(fs::exists(s.modules() / "php8.3.4_libphp.so"));
  EXPECT_EQ(s.runner->value("download_php_version", {{"version", "8.3.4"}}),
            "Đã cài đặt thành công PHP 8.3.4!");
}

TEST(DownloadPhp, AVersionThatArrivedMeanwhileKeepsItsModules) {
  Downloads s;
  s.service.put("php/linux/8.3.4.zip", php_archive("8.3.4"));
  // Served slowly, so the version can come in (from another instance of the
  // program) while this download runs.
  const std::string url = s.service.url();
  // The port is the text after the last colon: a service address ending in ":8080" would give
  // 8080.
  const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  ASSERT_TRUE(http_get(port, "/__slow?path=/php/linux/8.3.4.zip&ms=3000", "127.0.0.1"));
  s.runner->send_line(R"({"id":"php","cmd":"download_php_version","args":{"version":"8.3.4"}})");
  // A progress event shows that the download has started, so the first check for an installed
  // version is already past. Files written sooner would be found by that check and the case would
  // test nothing new.
  ASSERT_TRUE(s.runner->wait_until(
      [&] {
        for (const Json& e : s.runner->events()) {
          if (e["event"] == "download_progress" && e["payload"]["version"] == "8.3.4") return true;
        }
        return false;
      },
      std::chrono::seconds(30)));
  const fs::path modules = s.modules();
  // The content differs from the archive's, so the later reads can tell whose file survived.
  write_file(s.php("8.3.4") / "php-cgi", "theirs");
  write_file(modules / "php8.3.4_libphp.so", "their module");
  auto answer = s.runner->next_answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer.has_value());
  // The version has to be looked for again before the move into place. Finding it there is
  // answered as success, not as an error.
  EXPECT_EQ((*answer)["value"], "Phiên bản này đã có sẵn!") << answer->dump();
  // The module is checked as well as the program: merging modules before noticing the other
  // install would overwrite this one.
  EXPECT_EQ(read_file(modules / "php8.3.4_libphp.so"), "their module");
  EXPECT_EQ(read_file(s.php("8.3.4") / "php-cgi"), "theirs");
  EXPECT_TRUE(tree_of(s.staging()).empty());
}

TEST(DownloadPhp, AModuleThatCannotBeMergedTakesBackTheWholeVersion) {
  Downloads s;
  // libphp.so can be merged but z.so cannot, so the failure may come after one module has been
  // replaced and must undo that too.
  s.service.put("php/linux/8.3.4.zip", make_zip({unix_file("8.3.4/php-cgi", "#!/bin/sh\n", true),
                                                 unix_file("8.3.4/modules/libphp.so", "new module"),
                                                 unix_file("8.3.4/modules/z.so", "z")}));
  // A module file left from before, and a folder where a module goes.
  write_file(s.modules() / "php8.3.4_libphp.so", "left from before");
  fs::create_directories(s.modules() / "php8.3.4_z.so");
  const auto before = tree_of(s.modules());
  // The error names the module's final path, with the version prefix, and the system's text for a
  // folder in a file's place.
  EXPECT_EQ(s.runner->error("download_php_version", {{"version", "8.3.4"}}),
            "Lỗi tạo file module " + (s.modules() / "php8.3.4_z.so").string() +
                ": Is a directory (os error 21)");
  EXPECT_EQ(tree_of(s.modules()), before);
  // The tree lists names alone, so the content is compared as well: the old module must be back,
  // not the new one under the same name.
  EXPECT_EQ(read_file(s.modules() / "php8.3.4_libphp.so"), "left from before");
  EXPECT_FALSE(fs::exists(s.php("8.3.4")));
  EXPECT_TRUE(tree_of(s.staging()).empty());
}

TEST(DownloadPhp, FailedDownloadsLeaveNoVersion) {
  Downloads s;
  ZipFixtureEntry bad = unix_file("8.2.0/php-cgi", "x", true);
  bad.bad_crc = true;
  // The broken entry comes after a good module, so the module can be unpacked before the failure.
  // It must still not reach the shared modules folder.
  s.service.put("php/linux/8.2.0.zip", make_zip({unix_file("8.2.0/modules/libphp.so", "m"), bad}));
  const std::string base = s.service.url();
  // A missing PHP version gets its own text, which adds the address built from the version.
  EXPECT_EQ(s.runner->error("download_php_version", {{"version", "7.4.0"}}),
            "Server trả về lỗi: 404 Not Found (Không tìm thấy bản PHP này tại đường dẫn " + base +
                "/php/linux/7.4.0.zip)");
  EXPECT_EQ(s.runner->error("download_php_version", {{"version", "8.2.0"}}),
            "Lỗi chép file php: 8.2.0/php-cgi: invalid Zip archive: Invalid checksum");
  // No folder may be listed after the failures, since a listed version would look usable.
  EXPECT_EQ(s.runner->value("get_php_versions"), Json::array());
  EXPECT_TRUE(tree_of(s.modules()).empty());
  EXPECT_TRUE(tree_of(s.staging()).empty());
  // The next try downloads again instead of calling the version installed.
  s.service.put("php/linux/7.4.0.zip", php_archive("7.4.0"));
  // 7.4.0 failed with 404 above. That failure must not be remembered, so the same runner can
  // install the version once it is served.
  EXPECT_EQ(s.runner->value("download_php_version", {{"version", "7.4.0"}}),
            "Đã cài đặt thành công PHP 7.4.0!");
}

}  // namespace
}  // namespace varnoke::test
