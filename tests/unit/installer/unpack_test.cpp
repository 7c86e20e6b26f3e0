// Unpacking rules of the version downloads, on archives made by the test
// writer: the MySQL/PostgreSQL walk, the PHP walk with its module files,
// php.ini preparation, and the move of a staged version into place.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/file_io.h"
#include "installer/php_install.h"
#include "installer/version_archive.h"
#include "platform/folder_move.h"
#include "platform/layout.h"
#include "platform/staging_dir.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

using installer::ZipArchive;

// The open is checked with EXPECT since gtest's ASSERT macros need a function that returns void.
// The archive is then moved out of the Result and handed to the caller by value.
ZipArchive archive_of(const std::vector<ZipFixtureEntry>& entries) {
  auto archive = ZipArchive::open(make_zip(entries));
  EXPECT_TRUE(archive.ok());
  return std::move(*archive);
}

// A zip file has no separate record for a symbolic link: it is an ordinary entry whose content is
// the target path and whose Unix mode has the link type. Method 0 stores the target uncompressed.
ZipFixtureEntry link_entry(std::string name, std::string target) {
  ZipFixtureEntry link{.name = std::move(name), .content = std::move(target), .method = 0};
  // 0120000 is the symbolic link type and 0777 the permissions. Without the type bits the entry
  // would be a regular file holding the target as text.
  link.unix_mode = 0120777;
  return link;
}

// One unpacking run in its own temporary folder. Files are written to `dest`, while error messages
// must name `shown`, a folder that is not created here. `dir` is declared first because the other
// two paths are built from it while the members are initialised.
struct Unpack {
  TempDir dir{"varnoke-unpack"};
  fs::path dest = dir / "stage";
  fs::path shown = dir / "shown" / "8.0.36";
  Unpack() { fs::create_directories(dest); }
  // On success the value is the number of entries skipped for an unsafe name. Refused links,
  // __MACOSX entries and .DS_Store files are left out of that count.
  Result<size_t> run(const std::vector<ZipFixtureEntry>& entries) {
    return installer::unpack_version_archive(archive_of(entries), dest, shown);
  }
};

// A single top folder is dropped from the paths: mysql-8.0.36/bin/mysqld becomes bin/mysqld, and
// neither __MACOSX nor a hidden file beside it prevents this. With several top folders (bin, lib,
// share), or a plain file such as README beside the folder, the paths stay as they are in the
// archive.
TEST(UnpackVersion, LayoutRules) {
  struct Case {
    const char* label;
    std::vector<ZipFixtureEntry> entries;
    std::set<std::string> tree;
    size_t unsafe = 0;  // entries skipped for their name
  };
  // Refused for its absolute target, but its name is harmless. So the case that uses it expects 6
  // skipped entries and not 7.
  const ZipFixtureEntry link = link_entry("top/bin/link", "/etc/passwd");
  // In the unsafe case top/../x stays inside the archive when read whole, yet once top/ is dropped
  // the remainder ../x climbs out, so it counts as unsafe. The unsafe names do not take part in
  // finding the top folder either: top/bin/mysqld still lands at bin/mysqld despite /abs and
  // C:/drive.
  const std::vector<Case> cases = {
      {"a release folder beside __MACOSX and .DS_Store",
       {unix_dir("mysql-8.0.36"), unix_file("mysql-8.0.36/bin/mysqld", "elf", true),
        unix_file("mysql-8.0.36/.DS_Store", "x"), unix_file("__MACOSX/mysql-8.0.36/._x", "x"),
        unix_file(".hidden", "x"), unix_file("mysql-8.0.36/share/a.txt", "a")},
       {"bin/", "bin/mysqld", "share/", "share/a.txt", ".hidden"}},
      {"server folders at the top",
       {unix_file("bin/mysqld", "elf", true), unix_file("lib/x.so", "x"),
        unix_file("share/y", "y")},
       {"bin/", "bin/mysqld", "lib/", "lib/x.so", "share/", "share/y"}},
      {"a top folder and a file beside it",
       {unix_file("top/bin/mysqld", "elf", true), unix_file("README", "r")},
       {"top/", "top/bin/", "top/bin/mysqld", "README"}},
      {"backslash separators",
       {unix_file("top\\bin\\mysqld", "elf", true)},
       {"bin/", "bin/mysqld"}},
      {"unsafe names, links and climbing remainders are skipped",
       {unix_file("top/../../x", "x"), unix_file("/abs", "x"), unix_file("C:/drive", "x"),
        unix_file("top\\..\\..\\y", "x"), unix_file("top/a/../../../z", "x"),
        unix_file("top/../x", "x"), unix_file("top/bin/mysqld", "elf", true), link},
       {"bin/", "bin/mysqld"},
       6},
      {"an empty archive", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Unpack u;
    auto done = u.run(c.entries);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(*done, c.unsafe);
    EXPECT_EQ(tree_of(u.dest), c.tree);
    // The walk starts one level above `dest`, so an entry that climbed out by one folder shows up
    // here. rfind with position 0 tests for a prefix: it matches at the start or not at all.
    for (const std::string& path : tree_of(u.dir.path())) {
      EXPECT_EQ(path.rfind("stage/", 0), 0u) << path;  // nothing beside the folder
    }
    // The mode and content can be checked just in the cases that unpack this file. All of them
    // give it the content "elf" and the executable flag.
    if (c.tree.count("bin/mysqld")) {
      EXPECT_TRUE(is_executable(u.dest / "bin/mysqld"));
      EXPECT_EQ(read_file(u.dest / "bin/mysqld"), "elf");
    }
    if (c.tree.count("share/a.txt")) {
      EXPECT_FALSE(is_executable(u.dest / "share/a.txt"));
    }
  }
}

// Every link below `root` with its target.
std::map<std::string, std::string> links_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const std::string& path : tree_of(root)) {
    // is_symlink looks at the link itself, so a link to nothing is listed too, and read_symlink
    // gives the target text as stored, without resolving it.
    if (fs::is_symlink(root / path)) out[path] = fs::read_symlink(root / path).string();
  }
  return out;
}

// A target is judged from the folder that holds the link, after mariadb-x is dropped.
// lib/plugin/libx.so may climb two levels, since that reaches the version folder and no further.
// bin/climb also climbs two but starts one level deep, so it is refused. bin/up climbs one and
// ends on the version folder itself, which is still inside.
TEST(UnpackVersion, LinksAreMadeWhenTheyStayInsideTheVersionFolder) {
  Unpack u;
  // bin/up/escape looks harmless by name, as ../x from bin/up would be bin/x. But bin/up is by
  // then a link to the version folder, so the new link would really sit there and ../x would point
  // beside it. Judging a target by the entry's name alone would let this one through.
  auto done = u.run({
      unix_file("mariadb-x/bin/mariadbd", "#!/bin/sh\n", true),
      link_entry("mariadb-x/bin/mysqld", "mariadbd"),
      unix_file("mariadb-x/lib/libx.so.3.1", "so"),
      link_entry("mariadb-x/lib/libx.so.3", "libx.so.3.1"),
      link_entry("mariadb-x/lib/libx.so", "./libx.so.3//"),
      link_entry("mariadb-x/lib/plugin/libx.so", "../../lib/libx.so.3.1"),
      unix_file("mariadb-x/lib/old", "replaced by a link"),
      link_entry("mariadb-x/lib/old", "libx.so.3.1"),
      // Refused: absolute, climbing out, up again after down, at the top.
      link_entry("mariadb-x/bin/abs", "/usr/sbin/mariadbd"),
      link_entry("mariadb-x/bin/climb", "../../etc/passwd"),
      link_entry("mariadb-x/bin/zigzag", "x/../../.."),
      link_entry("mariadb-x/top", ".."),
      // A link inside, then one whose folder is reached through it.
      link_entry("mariadb-x/bin/up", ".."),
      link_entry("mariadb-x/bin/up/escape", "../x"),
      link_entry("mariadb-x/new/folder/link", "../../bin/mariadbd"),
  });
  ASSERT_TRUE(done.ok()) << done.error();
  // The targets are compared as text. ./libx.so.3// is expected as libx.so.3, so a target is
  // tidied before the link is made, while the leading ../.. of the deeper links is kept.
  EXPECT_EQ(links_of(u.dest), (std::map<std::string, std::string>{
                                  {"bin/mysqld", "mariadbd"},
                                  {"lib/libx.so.3", "libx.so.3.1"},
                                  {"lib/libx.so", "libx.so.3"},
                                  {"lib/plugin/libx.so", "../../lib/libx.so.3.1"},
                                  {"lib/old", "libx.so.3.1"},
                                  {"bin/up", ".."},
                                  {"new/folder/link", "../../bin/mariadbd"},
                              }));
  // Reading through the links shows that they resolve on disk, which comparing their target text
  // cannot.
  EXPECT_EQ(read_file(u.dest / "lib/plugin/libx.so"), "so");
  EXPECT_TRUE(is_executable(u.dest / "bin/mysqld"));
  EXPECT_TRUE(is_executable(u.dest / "new/folder/link"));
  // This is the place ../x leads to from the version folder.
  EXPECT_FALSE(fs::exists(u.dir / "x"));
}

// Runs `unpack` with the file-size limit lowered to `bytes`: a write past it
// fails as on a full disk, instead of ending the process.
template <class F>
auto with_file_size_limit(rlim_t bytes, F unpack) {
  // By default SIGXFSZ ends the process; once ignored, the write returns EFBIG instead. The signal
  // is ignored before the limit is lowered and restored after the limit is raised again, so the
  // low limit is not in force while the default action applies.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered and the hard one is copied unchanged. A process without
  // privileges may raise its soft limit up to the hard one, so the old value can be put back
  // afterwards.
  rlimit small = old;
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  // The limit applies to the whole process, not to one folder, so `unpack` should hold just the
  // work meant to fail.
  auto done = unpack();
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  return done;
}

TEST(UnpackVersion, FailuresNameTheVersionFolder) {
  // The entry's stored checksum does not match its content, so the error appears while the file is
  // being copied out and not when the archive is opened.
  ZipFixtureEntry bad_crc = unix_file("bin/mysqld", "elf", true);
  bad_crc.bad_crc = true;
  struct Case {
    const char* label;
    std::vector<ZipFixtureEntry> entries;
    std::string error;           // "{shown}" stands for the shown version folder
    bool small_disk = false;     // a full disk (here: a file-size limit)
    // Null means the case makes no claim about files left behind.
    const char* kept = nullptr;  // written before the failure, and left
  };
  // README beside a lone folder keeps that folder in the paths, so the messages read lib/x and
  // bin/mysqld and not x and mysqld. In the full-disk case the program is far larger than the 4096
  // bytes allowed, and its write fails with EFBIG, error 27.
  const std::vector<Case> cases = {
      {"a file over a folder",
       {unix_file("a.txt", "a"), unix_dir("x"), unix_file("x", "file over folder"),
        unix_file("later", "l")},
       "Lỗi tạo file {shown}/x: Is a directory (os error 21)",
       false,
       "a.txt"},
      {"a damaged entry",
       {bad_crc},
       "Lỗi đọc file ZIP: bin/mysqld: invalid Zip archive: Invalid checksum"},
      {"a link over a folder, as a file over a folder",
       {unix_file("lib/x/a", "a"), link_entry("lib/x", "a"), unix_file("README", "r")},
       "Lỗi tạo file {shown}/lib/x: Is a directory (os error 21)"},
      {"a full disk is an error, never a success",
       {unix_file("bin/mysqld", sample_content(100000, 9), true), unix_file("README", "r")},
       "Lỗi ghi file {shown}/bin/mysqld: File too large (os error 27)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Unpack u;
    // The limit covers this one run; the temporary folders were made before it is lowered.
    auto done = c.small_disk ? with_file_size_limit(4096, [&] { return u.run(c.entries); })
                             : u.run(c.entries);
    ASSERT_FALSE(done.ok());
    std::string expected = c.error;
    // The damaged entry's message names the entry inside the archive and has no folder in it, so
    // the placeholder may be absent. 7 is the length of "{shown}".
    if (auto at = expected.find("{shown}"); at != std::string::npos) {
      expected.replace(at, 7, u.shown.string());
    }
    EXPECT_EQ(done.error(), expected);
    if (c.kept) {
      // A failed unpack does not clean up after itself: files written before the failing entry
      // remain in `dest`, and removing them is left to the caller.
      EXPECT_TRUE(fs::exists(u.dest / c.kept));
    }
  }
}

// A PHP version's two targets, made, with the folders its messages show.
struct PhpUnpack {
  // Declared before `t`, whose four paths are built from it.
  TempDir dir;
  const installer::PhpTargets t{dir / "version", dir / "modules", dir / "shown/8.2.0",
                                dir / "shown/modules"};
  PhpUnpack() {
    fs::create_directories(t.version_dir);
    fs::create_directories(t.modules_dir);
  }
  // The version string matters to the result: a leading folder of that exact name is dropped, and
  // module files are renamed with it.
  Result<size_t> run(const std::vector<ZipFixtureEntry>& entries) const {
    return installer::unpack_php_archive(archive_of(entries), "8.2.0", t);
  }
};

// An entry goes to the modules folder when one of its parent folders is called exactly modules or
// module, at whatever depth; submodules does not count. The rest goes to the version folder. Only
// a leading 8.2.0/ is dropped there, so php-8.2.0-Win32/ stays as a folder of its own.
TEST(UnpackPhp, EntriesGoToTheVersionOrTheModulesFolder) {
  PhpUnpack php;
  const installer::PhpTargets& t = php.t;
  auto done = php.run({
      unix_dir("8.2.0"),
      unix_dir("8.2.0/modules"),
      unix_file("8.2.0/php-cgi", "cgi", true),
      unix_file("8.2.0/ext/curl.so", "so"),
      unix_file("php-8.2.0-Win32/php.exe", "exe"),
      unix_file("8.2.0/modules/php8apache2_4.dll", "m1"),
      unix_file("modules/x/mod_php.dll", "m2"),
      unix_file("modules/php_8.2.0_apache.dll", "m3"),
      unix_file("modules/x/php8.2.0.dll", "m4"),
      unix_file("submodules/x.dll", "s"),
      unix_dir("modules/sub"),
      unix_file("lib/module/libphp.so", "m5"),
      unix_file("../evil", "e"),
      unix_file("8.2.0/../evil2", "e"),
      unix_file("a/b/modules/../../evil3/php8.2.0.so", "e"),
      unix_file("__MACOSX/8.2.0/._php-cgi", "mac"),
  });
  ASSERT_TRUE(done.ok()) << done.error();
  // The three are ../evil, 8.2.0/../evil2 and the evil3 path, which passes through a modules
  // folder and is refused all the same. The __MACOSX entry is dropped without being counted.
  EXPECT_EQ(*done, 3u);
  EXPECT_EQ(tree_of(t.version_dir),
            (std::set<std::string>{"php-cgi", "ext/", "ext/curl.so", "php-8.2.0-Win32/",
                                   "php-8.2.0-Win32/php.exe", "submodules/", "submodules/x.dll"}));
  // A module whose name lacks the version loses its folders and gets a prefix:
  // modules/x/mod_php.dll becomes php8.2.0_mod_php.dll, so that modules of several PHP versions
  // can share one folder. A name that already holds 8.2.0 is kept with its path below modules, as
  // in x/php8.2.0.dll. Folders follow the same rule, which gives php8.2.0_sub/.
  EXPECT_EQ(tree_of(t.modules_dir),
            (std::set<std::string>{"php8.2.0_php8apache2_4.dll", "php8.2.0_mod_php.dll",
                                   "php_8.2.0_apache.dll", "x/", "x/php8.2.0.dll", "php8.2.0_sub/",
                                   "php8.2.0_libphp.so"}));
  EXPECT_TRUE(is_executable(t.version_dir / "php-cgi"));
  EXPECT_EQ(read_file(t.modules_dir / "php8.2.0_mod_php.dll"), "m2");
  EXPECT_FALSE(fs::exists(php.dir / "evil"));
}

// Module files are renamed on the way out, so a link made from libphp.so to libphp8.2.so would
// point at a name that does not exist there.
TEST(UnpackPhp, LinksAmongPhpFilesAreMadeAndAmongModulesSkipped) {
  PhpUnpack php;
  const installer::PhpTargets& t = php.t;
  auto done = php.run({unix_file("8.2.0/bin/php-cgi8.2", "#!/bin/sh\n", true),
                       link_entry("8.2.0/php-cgi", "bin/php-cgi8.2"),
                       link_entry("8.2.0/escape", "../../outside"),
                       unix_file("8.2.0/modules/libphp8.2.so", "m"),
                       link_entry("8.2.0/modules/libphp.so", "libphp8.2.so")});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(links_of(t.version_dir),
            (std::map<std::string, std::string>{{"php-cgi", "bin/php-cgi8.2"}}));
  // libphp8.2.so holds 8.2 but not the full 8.2.0, so it is prefixed like a name with no version
  // in it.
  EXPECT_EQ(tree_of(t.modules_dir), (std::set<std::string>{"php8.2.0_libphp8.2.so"}));
}

TEST(UnpackVersion, UnpackedSizeIsBoundedBeforeAnythingIsWritten) {
  // An entry may reach 1 MiB whatever its ratio; beyond that floor it may unpack to at most 100
  // times its compressed size. The total for the archive is 3 MiB, small enough to pass with
  // contents made in memory.
  const installer::UnpackLimits limits{.total = 3u << 20, .ratio = 100, .ratio_floor = 1u << 20};
  struct Case {
    const char* label;
    std::vector<ZipFixtureEntry> entries;
    std::string error;  // "" when accepted
  };
  // The accepted case sits exactly on the floor: b is 1 MiB of zeros, which compresses far beyond
  // 100 times but is not larger than the floor. The total is passed by a single byte, 2 MiB + 1
  // MiB + 1. The last case stays within both the total and the floor, so just the ratio of the
  // whole archive can refuse it.
  const std::vector<Case> cases = {
      {"under both limits",
       {unix_file("a", sample_content(1u << 20, 1), false, 0),
        unix_file("b", std::string(1u << 20, '\0'))},
       ""},
      {"the total passed by the last entry",
       {unix_file("a", sample_content(2u << 20, 1), false, 0),
        unix_file("b", sample_content((1u << 20) + 1, 2), false, 0)},
       "the archive unpacks to more than 3 MiB, the most accepted"},
      {"one entry past the ratio",
       {unix_file("zeros", std::string(2u << 20, '\0'), false, 93)},
       "zeros: the entry unpacks to more than 100 times its compressed size"},
      {"entries each under the floor, together past the archive's ratio",
       {unix_file("z1", std::string(1u << 20, '\0'), false, 93),
        unix_file("z2", std::string(1u << 20, '\0'), false, 93)},
       "the archive unpacks to more than 20 times its size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The check gets the archive and the limits but no folder, so a refusal leaves nothing to
    // clean up.
    auto checked = installer::check_unpacked_size(archive_of(c.entries), limits);
    // An accepted archive is turned into the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.error);
  }
  // The defaults, and a test setting that may only lower the total.
  EXPECT_EQ(installer::unpack_limits().total, uint64_t(8) << 30);
  ::setenv("VARNOKE_TEST_MAX_UNPACKED_MIB", "5", 1);
  // The setting is read again at each call; a value kept from the call above would still give 8
  // GiB here.
  EXPECT_EQ(installer::unpack_limits().total, uint64_t(5) << 20);
  ::setenv("VARNOKE_TEST_MAX_UNPACKED_MIB", "99999999", 1);
  // 99999999 MiB is far above the default of 8192 MiB, so the default stands.
  EXPECT_EQ(installer::unpack_limits().total, uint64_t(8) << 30);
  ::unsetenv("VARNOKE_TEST_MAX_UNPACKED_MIB");
}

// Each step has its own message prefix: making a folder, making a parent folder, creating a file
// and copying its data, with separate wording for PHP files and modules. The messages for folders
// carry no path.
TEST(UnpackPhp, EveryFailureEndsTheWalk) {
  ZipFixtureEntry bad_php = unix_file("8.2.0/php-cgi", "cgi", true);
  bad_php.bad_crc = true;
  ZipFixtureEntry bad_module = unix_file("modules/libphp.so", "so");
  bad_module.bad_crc = true;
  struct Case {
    std::vector<ZipFixtureEntry> entries;
    std::string expected;  // "{v}" and "{m}" stand for the shown folders
  };
  // Conflicts are made by using one name as both file and folder, in either order: a file over a
  // folder gives error 21, a folder over or below a file gives error 20. The module names contain
  // 8.2.0 so that they keep their x/ path and both entries meet at the same place.
  const std::vector<Case> cases = {
      {{unix_dir("8.2.0/ext"), unix_file("8.2.0/ext", "x")},
       "Lỗi tạo file php {v}/ext: Is a directory (os error 21)"},
      {{unix_file("8.2.0/a", "x"), unix_file("8.2.0/a/b", "x")},
       "Lỗi tạo cha php: Not a directory (os error 20)"},
      {{unix_file("8.2.0/a", "x"), unix_dir("8.2.0/a")},
       "Lỗi tạo thư mục php: Not a directory (os error 20)"},
      {{bad_php}, "Lỗi chép file php: 8.2.0/php-cgi: invalid Zip archive: Invalid checksum"},
      {{bad_module}, "Lỗi chép data: modules/libphp.so: invalid Zip archive: Invalid checksum"},
      {{unix_dir("modules/x/php8.2.0.so"), unix_file("modules/x/php8.2.0.so", "x")},
       "Lỗi tạo file module {m}/x/php8.2.0.so: Is a directory (os error 21)"},
      {{unix_file("modules/x/php8.2.0.so", "x"), unix_dir("modules/x/php8.2.0.so")},
       "Lỗi tạo thư mục con module: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    PhpUnpack php;
    const installer::PhpTargets& t = php.t;
    auto done = php.run(c.entries);
    // The cases have no label, so the expected message is printed to tell which one failed.
    ASSERT_FALSE(done.ok()) << c.expected;
    std::string expected = c.expected;
    // A case holds at most one of the two placeholders, and several hold neither, so both searches
    // may come up empty.
    if (auto at = expected.find("{v}"); at != std::string::npos) {
      expected.replace(at, 3, t.shown_version_dir.string());
    }
    if (auto at = expected.find("{m}"); at != std::string::npos) {
      expected.replace(at, 3, t.shown_modules_dir.string());
    }
    EXPECT_EQ(done.error(), expected);
  }
}

// The first line that sets extension_dir, commented out or active, is replaced whole, including
// its carriage return and the blank lines right above it. Later ones stay untouched. Without such
// a line the new one is put at the very top, before [PHP].
TEST(PreparePhpIni, ExtensionDirBecomesAbsolute) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> files;  // in the version folder
    std::string ini;                           // etc/php.ini after ("" = none); {ext} = the folder
  };
  // When the version folder already has etc/php.ini, that file is edited in place and no template
  // is used. Text that is not valid UTF-8 (here a lone \xe9 byte) is left byte for byte, even
  // though it has an extension_dir line.
  const std::vector<Case> cases = {
      {"two commented lines: the first becomes active",
       {{"php.ini-production",
         "[PHP]\n; extension_dir = \"./\"\n; On windows:\n; extension_dir = \"ext\"\n"}},
       "[PHP]\nextension_dir = \"{ext}\"\n; On windows:\n; extension_dir = \"ext\"\n"},
      {"blank lines above an active line go with it",
       {{"php.ini-development", "[PHP]\n\n\nextension_dir = \"x\"\nmore\n"}},
       "[PHP]\nextension_dir = \"{ext}\"\nmore\n"},
      {"carriage returns: the new line ends with a line feed",
       {{"php.ini", "[PHP]\r\n;extension_dir = \"ext\"\r\nnext\r\n"}},
       "[PHP]\r\nextension_dir = \"{ext}\"\nnext\r\n"},
      {"no extension_dir line: the line goes first",
       {{"php.ini-production", "[PHP]\nmemory_limit = 128M\n"}},
       "extension_dir = \"{ext}\"\n[PHP]\nmemory_limit = 128M\n"},
      {"production before development",
       {{"php.ini-production", "; production\n"}, {"php.ini-development", "; development\n"}},
       "extension_dir = \"{ext}\"\n; production\n"},
      {"an archive's own etc/php.ini is kept",
       {{"etc/php.ini", "; own\nextension_dir = \"old\"\n"}, {"php.ini-production", "; prod\n"}},
       "; own\nextension_dir = \"{ext}\"\n"},
      {"no template: nothing written", {}, ""},
      {"php.ini that is not UTF-8 stays as it is",
       {{"etc/php.ini", "; caf\xe9\nextension_dir = \"old\"\n"}},
       "; caf\xe9\nextension_dir = \"old\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path stage = dir / "stage";
    // $1 is what a regular expression replacement would take for a captured group, so a path
    // inserted without care would come out altered. The ini must name this final folder and not
    // the stage it is prepared in, because the stage is moved afterwards.
    const fs::path final_dir = platform::layout::php_version_dir(dir / "data$1", "8.2.0");
    fs::create_directories(stage);
    for (const auto& [name, content] : c.files) write_file(stage / name, content);
    installer::prepare_php_ini(stage, final_dir);
    // The etc folder is made even when there is no template to fill it.
    EXPECT_TRUE(fs::is_directory(stage / "etc"));
    if (c.ini.empty()) {
      EXPECT_FALSE(fs::exists(stage / "etc/php.ini"));
      continue;
    }
    std::string expected = c.ini;
    // The case that is not UTF-8 has no placeholder, as its file must stay unchanged. 5 is the
    // length of "{ext}".
    if (auto at = expected.find("{ext}"); at != std::string::npos) {
      expected.replace(at, 5, (final_dir / "ext").string());
    }
    EXPECT_EQ(read_file(stage / "etc/php.ini"), expected);
  }
}

// The failure is reported through the log and not through a result the test could check, so
// standard output is captured around the call.
TEST(PreparePhpIni, AWriteThatFailsIsNotLoggedAsDone) {
  TempDir dir;
  write_file(dir / "php.ini-production", "[PHP]\n");
  // With a plain file called etc in the way, etc/php.ini cannot be created, which gives "Not a
  // directory".
  write_file(dir / "etc", "a file where the folder goes");
  ::testing::internal::CaptureStdout();
  installer::prepare_php_ini(dir.path(), dir / "final");
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.find("Đã tạo etc/php.ini"), std::string::npos) << said;
  EXPECT_NE(said.find("etc/php.ini could not be written: Not a directory"), std::string::npos)
      << said;
}

// A template that cannot be read counts as empty text: the php.ini holds the
// extension_dir line alone (no other template takes its place), and the
// template is logged as unread, never as the php.ini's source.
TEST(PreparePhpIni, ATemplateThatCannotBeReadGivesAPhpIniWithItsExtensionDirAlone) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;  // the template php.ini-production
    std::string cause;
  };
  // Both causes hold for root as well, where permission bits would not stop the read.
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& t) { fs::create_directories(t); },
       "Is a directory (os error 21)"},
      {"not UTF-8", [](const fs::path& t) { write_file(t, "; caf\xe9\n"); },
       "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path from = dir / "php.ini-production";
    c.make(from);
    // A readable second template is present, so falling back to it would show up as ";
    // development" in the result.
    write_file(dir / "php.ini-development", "; development\n");
    ::testing::internal::CaptureStdout();
    installer::prepare_php_ini(dir.path(), dir / "final");
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(dir / "etc/php.ini"),
              "extension_dir = \"" + (dir / "final/ext").string() + "\"\n");
    EXPECT_NE(said.find("Không thể đọc " + from.string() + ": " + c.cause), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Đã tạo etc/php.ini"), std::string::npos) << said;
  }
}

// merge_folder returns an empty optional on success, otherwise the failed path and its error.
// `to`/share is a link to a folder elsewhere; merging into it would write new.txt outside `to`, so
// the link has to count as a conflict.
TEST(Staging, MergeReplacesFilesKeepsOthersAndNeverFollowsLinks) {
  TempDir dir;
  const fs::path from = dir / "from";
  const fs::path to = dir / "to";
  const fs::path outside = dir / "outside";
  write_file(from / "bin/mysqld", "new");
  write_file(from / "share/new.txt", "n");
  write_file(to / "bin/mysqld", "old");
  write_file(to / "bin/keep", "k");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, to / "share");
  auto failed = platform::merge_folder(from, to, dir / "shown");
  ASSERT_TRUE(failed.has_value());
  // The failure names the path below the shown folder, not below the real `to`.
  EXPECT_EQ(failed->target, dir / "shown/share");
  EXPECT_TRUE(fs::is_empty(outside));

  // This removes the link itself; the folder it points to stays.
  fs::remove(to / "share");
  // The second merge starts from the same `from`, so it also relies on the failed one having left
  // bin/mysqld and share/new.txt there.
  EXPECT_FALSE(platform::merge_folder(from, to, dir / "shown").has_value());
  EXPECT_EQ(read_file(to / "share/new.txt"), "n");
  EXPECT_EQ(read_file(to / "bin/mysqld"), "new");
  EXPECT_EQ(read_file(to / "bin/keep"), "k");
}

// `z` is the one entry that cannot be merged, a file where `to` has a folder. The others cover the
// kinds of move to be undone: a replaced file, a folder moved whole and a file added to an
// existing folder.
TEST(Staging, AMergeThatFailsPartWayTakesBackWhatItMoved) {
  TempDir dir;
  const fs::path from = dir / "from";
  const fs::path to = dir / "to";
  write_file(from / "a", "new a");        // replaces a file
  write_file(from / "b/inner", "whole");  // a folder `to` lacks
  write_file(from / "c/x", "into c");     // merged into a folder `to` has
  write_file(from / "z", "file over a folder");
  write_file(to / "a", "old a");
  write_file(to / "c/kept", "kept");
  fs::create_directories(to / "z");
  // Both sides are recorded, since an undone merge must restore `from` as well as `to`; a retry
  // needs the staged files.
  const auto before_to = tree_of(to), before_from = tree_of(from);
  auto failed = platform::merge_folder(from, to, dir / "shown");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->target, dir / "shown/z");
  EXPECT_EQ(failed->error, EISDIR);
  EXPECT_EQ(tree_of(to), before_to);
  EXPECT_EQ(tree_of(from), before_from);
  // The trees compare names alone, and `a` exists on both sides before and after. Its content has
  // to be read to tell a restored file from a swapped one.
  EXPECT_EQ(read_file(to / "a"), "old a");
  EXPECT_EQ(read_file(from / "a"), "new a");
}

TEST(Staging, FolderIsRemovedWithItsContent) {
  TempDir dir;
  // Kept outside the block so that the path can still be checked once the staging object is
  // destroyed.
  fs::path staged;
  {
    auto staging = platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()),
                                                "mysql-8.0");
    ASSERT_TRUE(staging.ok()) << staging.error();
    staged = staging->path();
    // A nested file makes sure the removal is recursive; removing just an empty folder would fail
    // here.
    write_file(staged / "version/bin/x", "x");
    EXPECT_EQ(staged.parent_path(), dir / "binaries/.partial");
  }
  EXPECT_FALSE(fs::exists(staged));
}

// A staging folder is judged by its lock, never by the PID in its name: one
// that an installation holds stays (here held through another open file
// description, as another process would, or by a live staging of ours),
// one that no one holds is removed by the next staging, as are folders left
// before staging folders were locked. Names of another form stay.
TEST(Staging, OnlyFoldersNoOneHoldsAreRemoved) {
  TempDir dir;
  const fs::path partial = dir / "binaries/.partial";
  // With our own PID one unheld folder names a process that is surely running, yet it must go. The
  // held folder has a number beyond the PIDs a system hands out in practice, yet it must stay. A
  // sweep that went by the PID would get both wrong.
  const std::string own_pid = std::to_string(::getpid());
  const std::vector<fs::path> unheld = {partial / "999999999-php-8.2-abcdef",
                                        partial / (own_pid + "-php-8.1-abcdef"),
                                        partial / "0-php-8.0-abcdef"};
  const fs::path held = partial / "999999998-mysql-8.0-abcdef";
  const std::vector<fs::path> other_names = {partial / "php-7.4-abcdef", partial / "notes"};
  for (const fs::path& folder : unheld) write_file(folder / "x", "x");
  for (const fs::path& folder : other_names) write_file(folder / "x", "x");
  write_file(held / "x", "x");
  // Wrapped in an optional so that the lock can be let go in the middle of the test by reset().
  auto held_lock = std::make_optional(base::lock_existing_within(held, std::chrono::seconds(10)));
  ASSERT_TRUE(held_lock->ok()) << held_lock->error();
  // Two levels are checked: the call had no error, and it did obtain the lock. Without the second
  // check the folder might not be held at all and the rest would prove nothing.
  ASSERT_TRUE(held_lock->value().has_value());
  auto live =
      platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()), "php-8.3");
  ASSERT_TRUE(live.ok()) << live.error();
  write_file(live->path() / "version/x", "x");

  // The sweep is part of create(), so making another staging is what triggers it, now with `live`
  // and `held` both locked.
  auto next =
      platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()), "php-8.4");
  ASSERT_TRUE(next.ok()) << next.error();
  for (const fs::path& folder : unheld) EXPECT_FALSE(fs::exists(folder)) << folder;
  for (const fs::path& folder : other_names) EXPECT_TRUE(fs::exists(folder / "x")) << folder;
  EXPECT_TRUE(fs::exists(held / "x"));
  EXPECT_TRUE(fs::exists(live->path() / "version/x"));

  // Let go, the held folder is a leftover like any other.
  held_lock.reset();
  auto after =
      platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()), "php-8.5");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(live->path() / "version/x"));
}

// Another copy's sweep may remove a new staging folder before it is locked:
// another folder is made, and held. A sweep that never stops taking them
// ends in an error after a bounded number of folders.
TEST(Staging, AFolderSweptBeforeItIsHeldIsReplaced) {
  TempDir dir;
  std::vector<fs::path> swept;
  // The hook runs after the folder is made and before it is locked, which is the gap another
  // copy's sweep could hit. It acts on the first folder alone, so the second attempt can succeed.
  auto sweep_first = [&](const fs::path& made) {
    if (!swept.empty()) return;
    swept.push_back(made);
    // fs::remove takes away an empty folder but throws on a filled one, so this also relies on the
    // new folder being empty at that moment.
    fs::remove(made);
  };
  auto staging = platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()),
                                              "php-8.3", sweep_first);
  ASSERT_TRUE(staging.ok()) << staging.error();
  ASSERT_EQ(swept.size(), 1u);
  // The replacement has a different name; the swept path is not used again.
  EXPECT_NE(staging->path(), swept[0]);
  EXPECT_TRUE(fs::is_directory(staging->path()));
  // Held: the next staging's sweep leaves it.
  auto next =
      platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()), "php-8.4");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(fs::is_directory(staging->path()));

  size_t made = 0;
  // Removing each new folder leaves create() nothing to lock, so it returns just because its
  // attempts are bounded.
  auto sweep_all = [&](const fs::path& folder) {
    ++made;
    fs::remove(folder);
  };
  EXPECT_FALSE(platform::StagingDir::create(platform::layout::download_staging_dir(dir.path()),
                                            "php-8.5", sweep_all)
                   .ok());
  // More than one folder shows that it did retry; the exact bound is left open, so changing it
  // does not break this test.
  EXPECT_GT(made, 1u);
}

}  // namespace
}  // namespace varnoke::test
