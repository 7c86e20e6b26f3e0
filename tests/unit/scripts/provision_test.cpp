// scripts/provision and its PHP part, run for real into temporary folders.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <regex>

#include "platform/layout.h"
#include "platform/process.h"
#include "support/invoker.h"
#include "support/temp_dir.h"

namespace varnoke::test {
namespace {

namespace fs = std::filesystem;
using platform::Command;

// Runs the driver with a home of its own (never the real one).
platform::Completed provision(const TempDir& home, std::vector<std::string> args,
                              std::map<std::string, std::optional<std::string>> env = {}) {
  Command c{(source_dir() / "scripts/provision").string(), std::move(args)};
  // XDG_DATA_HOME is removed first so that a value from the developer's session cannot redirect
  // the script. The caller's `env` is applied afterwards and can therefore put it back;
  // std::nullopt there means unset.
  c.env.set("HOME", home.path().string()).unset("XDG_DATA_HOME");
  for (auto& [k, v] : env) c.env.changes[k] = v;
  auto done = platform::run(c);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_TRUE(done.ok()) << done.error();
  return done.ok() ? done.value() : platform::Completed{};
}

// The order is whatever the directory iterator gives, so callers must not rely on it.
std::vector<fs::path> version_folders(const fs::path& data) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(platform::layout::php_root(data))) {
    out.push_back(e.path());
  }
  return out;
}

// The first run builds the tree and its parts are checked one by one. Then the test changes files
// in that same tree and provisions again, so the second half depends on what the first run left.
TEST(Provision, PhpTreeFromDebianAndIdempotent) {
  TempDir home, install, data;
  auto first = provision(home, {"--install-dir", install.path(), "--data-dir", data.path()});
  ASSERT_TRUE(first.success()) << first.out << first.err;

  auto versions = version_folders(data.path());
  ASSERT_FALSE(versions.empty());
  const fs::path dir = versions.front();
  const std::string version = dir.filename();
  std::smatch m;
  // The folder must be named by three numbers. The group keeps the first two, so 8.2.7 gives the
  // `minor` 8.2 that is part of the Apache module's file name below.
  ASSERT_TRUE(std::regex_match(version, m, std::regex(R"((\d+\.\d+)\.\d+)"))) << version;
  const std::string minor = m[1];

  // The links lead to the system's programs, which report this very version.
  ASSERT_TRUE(fs::is_symlink(dir / "php-cgi"));
  // With -n PHP reads no php.ini, so the version answer does not depend on the configuration
  // checked further down.
  auto v = platform::run(Command{(dir / "php-cgi").string(), {"-n", "-v"}});
  ASSERT_TRUE(v.ok());
  // The trailing space ends the number: without it 8.2.1 would also match a program that reports
  // 8.2.12.
  EXPECT_EQ(v->out.rfind("PHP " + version + " ", 0), 0u) << v->out;
  size_t extensions = 0;
  for (const auto& e : fs::directory_iterator(dir / "ext")) {
    EXPECT_TRUE(e.is_symlink() && fs::exists(e.path())) << e.path();
    ++extensions;
  }
  EXPECT_GT(extensions, 0u);
  // For version 8.2.7 the file is php8.2.7_libphp8.2.so.
  fs::path module = platform::layout::apache_modules_dir(data.path()) /
                    ("php" + version + "_libphp" + minor + ".so");
  EXPECT_TRUE(fs::is_symlink(module) && fs::exists(module)) << module;

  // php.ini governs a php-cgi started the way the program starts it.
  std::string ini = read_file(dir / "etc/php.ini");
  std::string line = "\nextension_dir = \"" + (dir / "ext").string() + "\"\n";
  EXPECT_NE(ini.find(line), std::string::npos);
  // Searches again from one character past the first hit, so the line must occur exactly once. A
  // second extension_dir line with this same text would fail.
  EXPECT_EQ(ini.find(line, ini.find(line) + 1), std::string::npos);
  write_file(data / "probe.php",
             "<?php echo php_ini_loaded_file(), '|', ini_get('extension_dir');");
  Command probe{(dir / "php-cgi").string(), {"-q", (data / "probe.php").string()}};
  // PHPRC names the folder where PHP looks for php.ini. PHP_INI_SCAN_DIR is overridden as well, so
  // that the system's own folder of extra ini files does not take part.
  probe.env.set("PHPRC", (dir / "etc").string()).set("PHP_INI_SCAN_DIR", "");
  auto loaded = platform::run(probe);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->out, (dir / "etc/php.ini").string() + "|" + (dir / "ext").string());

  // What a PHP for Windows has compiled in is always loaded, from builtin/,
  // and no switchable extension; the common extensions are in ext/; php.ini
  // is otherwise the production template.
  Command modules{(dir / "php-cgi").string(), {"-m"}};
  modules.env.set("PHPRC", (dir / "etc").string()).set("PHP_INI_SCAN_DIR", "");
  auto listed = platform::run(modules);
  ASSERT_TRUE(listed.ok());
  // PHP prints a warning at start-up for a module it cannot load, so a silent stderr is part of
  // the check.
  EXPECT_EQ(listed->err, "");
  for (const char* name :
       {"PDO", "mysqlnd", "dom", "SimpleXML", "xml", "xmlreader", "xmlwriter", "ctype", "tokenizer",
        "Phar", "iconv", "fileinfo", "bcmath", "calendar"}) {
    // The newlines make this a whole-line match; otherwise xml would be found inside xmlreader.
    EXPECT_NE(listed->out.find(std::string("\n") + name + "\n"), std::string::npos) << name;
    std::string file = name;
    // PHP lists names in mixed case but the files are lower case: SimpleXML is simplexml.so. The
    // cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(fs::exists(dir / "builtin" / (file + ".so"))) << name;
    EXPECT_FALSE(fs::exists(dir / "ext" / (file + ".so"))) << name;
  }
  for (const char* name : {"mysqli", "pdo_mysql", "pgsql", "pdo_pgsql", "mbstring", "curl", "zip",
                           "gd", "intl", "sqlite3", "pdo_sqlite", "xsl"}) {
    EXPECT_TRUE(fs::exists(dir / "ext" / (std::string(name) + ".so"))) << name;
    // These extensions must be on disk but not loaded: with the provisioned php.ini they stay off
    // until switched on.
    EXPECT_EQ(listed->out.find(std::string("\n") + name + "\n"), std::string::npos) << name;
  }
  EXPECT_NE(ini.find("\ndisplay_errors = Off\n"), std::string::npos) << "the production template";

  // Again: the user's php.ini and files stay; stale extension links go.
  write_file(dir / "etc/php.ini", "; mine\n");
  // Removed first so that the write below creates a plain file here; writing through a link would
  // change the link's target instead.
  fs::remove(dir / "php");
  write_file(dir / "php", "my own php");
  fs::create_symlink("/nonexistent/gone.so", dir / "ext/gone.so");
  auto second = provision(home, {"--install-dir", install.path(), "--data-dir", data.path()});
  ASSERT_TRUE(second.success()) << second.out << second.err;
  EXPECT_EQ(read_file(dir / "etc/php.ini"), "; mine\n");
  EXPECT_EQ(read_file(dir / "php"), "my own php");
  // is_symlink and not exists: the target is missing, so exists would be false even if the stale
  // link were still there.
  EXPECT_FALSE(fs::is_symlink(dir / "ext/gone.so"));
  EXPECT_EQ(version_folders(data.path()).size(), versions.size());
}

// Without --data-dir the data folder comes from XDG_DATA_HOME, or from .local/share under HOME
// when that variable is unset or relative. The second half covers command lines that must be
// refused.
TEST(Provision, DefaultDataFolderAndBadArguments) {
  TempDir home, install, xdg;
  struct Case {
    std::optional<std::string> xdg_data_home;
    fs::path expected;
  } cases[] = {
      {std::nullopt, app_data_dir(home / ".local/share")},
      {"relative/ignored", app_data_dir(home / ".local/share")},
      {xdg.path().string(), app_data_dir(xdg.path())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg_data_home.value_or("(unset)"));
    // The first two cases expect the same folder, so without this the second would pass on what
    // the first left behind.
    fs::remove_all(home / ".local");
    auto done =
        provision(home, {"--install-dir", install.path()}, {{"XDG_DATA_HOME", c.xdg_data_home}});
    ASSERT_TRUE(done.success()) << done.err;
    ASSERT_TRUE(fs::is_directory(platform::layout::php_root(c.expected)));
    struct stat st {};
    ASSERT_EQ(::stat(c.expected.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: the folder must be open to its
    // owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // An unknown option, and a known one without its value, must both end with exit code 2 and the
  // usage text.
  for (auto args : {std::vector<std::string>{"--bogus"}, {"--data-dir"}}) {
    auto bad = provision(home, args);
    EXPECT_EQ(bad.status.code, 2) << bad.err;
    EXPECT_NE(bad.err.find("usage: scripts/provision"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnoke::test
