// The configuration files of the program's own trees are replaced whole: a
// runner killed in the middle of writing one (here by the file-size limit,
// SIGXFSZ) leaves the old file intact, and the next write clears what the
// killed one left behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Every case pairs a configuration file with the command that writes it, and runs in a fresh
// install whose old file is larger than this limit. A first runner, capped at the limit, is sent
// the command and must die by the signal; the old file is then compared byte for byte. A second
// runner without the cap repeats the command with short content, and must succeed, keep the file's
// mode and leave no temporary file. The two runs have to stay in this order, because the second
// one clears up after the first.
constexpr size_t kLimit = 64 * 1024;

// Adds whole lines until the size is reached, so the result may run over by less than one line. An
// empty `line` would never end.
std::string lines(const std::string& line, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += line;
  return out;
}

// The temporary files left beside `file`.
std::vector<std::string> leftovers(const fs::path& file) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    // The search from position 0 accepts the prefix only at the start of the name: for httpd.conf,
    // names that begin with ".httpd.conf.tmp-".
    if (name.rfind("." + file.filename().string() + ".tmp-", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST(CrashSafeWrites, AKilledWriteLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    // A function and not a path, because the install folder is made anew for each case.
    std::function<fs::path(const TestInstall& site)> file;
    std::function<Json(const std::string& content)> call;  // {"cmd", "args"}
  };
  const auto httpd_conf = [](const TestInstall& site) {
    return site.apache_dir() / "conf/httpd.conf";
  };
  const std::vector<Case> cases = {
      {"httpd.conf in the editor", httpd_conf,
       [](const std::string& content) {
         return Json{{"cmd", "save_config"},
                     {"args", {{"fileType", "httpd_conf"}, {"content", content}}}};
       }},
      {"php.ini in the editor",
       [](const TestInstall& site) { return platform::layout::php_ini(site.data, "8.2.36"); },
       [](const std::string& content) {
         return Json{
             {"cmd", "save_config"},
             {"args", {{"fileType", "php_ini"}, {"version", "8.2.36"}, {"content", content}}}};
       }},
      {"my.ini", [](const TestInstall& site) { return site.data / "mysql_data_10/my.ini"; },
       [](const std::string& content) {
         // The data folder carries only the first part of the version: 10.11.6 belongs to
         // mysql_data_10, as 15.8 below belongs to postgresql_data_15.
         return Json{{"cmd", "save_mysql_config"},
                     {"args", {{"version", "10.11.6"}, {"content", content}}}};
       }},
      {"postgresql.conf",
       [](const TestInstall& site) { return site.data / "postgresql_data_15/postgresql.conf"; },
       [](const std::string& content) {
         return Json{{"cmd", "save_postgresql_config"},
                     {"args", {{"version", "15.8"}, {"content", content}}}};
       }},
      {"httpd.conf rewritten before a start", httpd_conf,
       [](const std::string&) {
         // The content is ignored: this command writes a changed copy of the old file, so only the
         // size of `old` takes it over the limit.
         return Json{
             {"cmd", "start_apache"},
             {"args", {{"documentRoot", "/srv/www"}, {"port", 18081}, {"phpVersion", "8.2.36"}}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstall site{"varnoke-crash-write"};
    fs::create_directories(site.apache_dir() / "bin");
    fs::create_symlink(fs::path(VARNOKE_TEST_BIN_PATH) / "httpd", site.apache_dir() / "bin/httpd");
    // Needed by the start case: without a module file for 8.2.36 the rewrite is refused before it
    // writes anything.
    write_file(platform::layout::apache_modules_dir(site.data) / "php8.2.36_libphp8.2.so", "");
    const fs::path file = c.file(site);
    // Large enough that the rewrite before a start passes the limit too.
    const std::string old =
        "Listen 80\n" + lines("# the user's own settings, line by line\n", 96 * 1024);
    write_file(file, old);
    // Differs from the 0644 a new file commonly gets, so a replacement that forgets the old mode
    // shows up below.
    fs::permissions(file, fs::perms(0640));

    const Invoker::Options options = site.options();
    {
      Invoker::Options limited = options;
      limited.file_size_limit = kLimit;
      Invoker runner(limited);
      // The new text has at least 131072 bytes against a limit of 65536, so the write is cut off
      // about halfway. The line is sent without waiting for an answer, as none can come.
      runner.send_line(c.call(lines("new_setting = on\n", 2 * kLimit)).dump());
      EXPECT_EQ(runner.finish(), 128 + SIGXFSZ) << "the runner dies in the middle of the write";
    }
    EXPECT_EQ(read_file(file), old) << "the old file is whole";

    Invoker runner(options);
    Json call = c.call("short = 1\n");
    call["id"] = 1;
    runner.send_line(call.dump());
    auto answer = runner.next_answer(std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE((*answer)["ok"].get<bool>()) << answer->dump();
    // Only a difference is asked for, because the start case writes its own text and not the short
    // content.
    EXPECT_NE(read_file(file), old);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(leftovers(file), std::vector<std::string>{}) << "the killed write's file is gone";
  }
}

}  // namespace
}  // namespace varnoke::test
