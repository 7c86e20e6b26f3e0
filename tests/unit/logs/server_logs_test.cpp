// Log tails and the default web root.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "logs/server_logs.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "support/test_install.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

// Must equal the limit that read_log_tail applies, 50 KiB; the lengths of the cases below are
// worked out from it.
constexpr size_t kTail = 51200;

// A file up to the limit comes back whole. From a longer one the last 51200 bytes are taken and
// cut after their first line feed, if they have one.
TEST(LogTail, WholeFileOrLastBytesWithoutThePartialFirstLine) {
  TempDir dir;
  const fs::path log = dir / "x.log";
  const std::string line(99, 'a');  // 100 bytes with its line feed
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // 51194 letters and the 6 bytes of the ending make exactly 51200. The next case has one letter
  // more, 51201 bytes, and loses its whole first line.
  const std::string exact = std::string(kTail - 6, 'b') + "\nlast\n";
  const std::string no_lf(kTail + 10, 'c');
  // The tail starts in the middle of "é" (2 bytes): the partial line goes first.
  std::string multibyte = "é";
  // 2 + 51195 + 4 bytes make 51201, so the tail begins with the second byte of é. Checked as UTF-8
  // before the partial line is dropped, it would be refused.
  multibyte.append(kTail - 5, 'd').append("\nend");
  const Case cases[] = {
      {"empty", "", ""},
      {"exactly the tail size, first line kept", exact, exact},
      {"one byte more drops the partial line", std::string(kTail - 5, 'b') + "\nlast\n", "last\n"},
      {"tail without a line feed stays whole", no_lf, std::string(kTail, 'c')},
      {"tail starting inside a character", multibyte, "end"},
      {"several lines", "first\n" + std::string(kTail, 'e') + "\n" + line + "\n", line + "\n"},
  };
  for (const auto& c : cases) {
    write_file(log, c.content);
    auto tail = logs::read_log_tail(log);
    ASSERT_TRUE(tail.ok()) << c.name << ": " << tail.error();
    EXPECT_EQ(tail.value(), c.expected) << c.name;
  }
}

// Invalid bytes within the tail are an error and are not replaced. Both messages are compared in
// full, so their wording is part of what callers get.
TEST(LogTail, Errors) {
  TempDir dir;
  write_file(dir / "bad.log", "ok\n\xff\xfe\n");
  EXPECT_EQ(logs::read_log_tail(dir / "bad.log").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(logs::read_log_tail(dir / "none.log").error(),
            "No such file or directory (os error 2)");
}

TEST(ServerLogs, SourcesAndTheirFiles) {
  TestInstall site;
  Invoker runner(site.options());
  const fs::path apache_logs = site.apache_dir() / "logs";
  const fs::path data = site.data;
  write_file(apache_logs / "access_log", "GET /\n");
  write_file(apache_logs / "error_log", "[error] x\n");
  write_file(apache_logs / "apache_startup.log", "started\n");
  write_file(data / "mysql_data" / "error.log", "[ERROR] five\n");
  write_file(data / "mysql_data_10" / "error.log", "[ERROR] ten\n");
  // Files written in quick succession can carry the same time, so the first is set an hour back to
  // make the order certain.
  fs::last_write_time(data / "mysql_data" / "error.log",
                      fs::last_write_time(data / "mysql_data_10" / "error.log") - 1h);

  EXPECT_EQ(runner.value("read_server_logs", {{"logType", "apache_access"}}), "GET /\n");
  EXPECT_EQ(runner.value("read_server_logs", {{"logType", "apache_error"}}), "[error] x\n");
  EXPECT_EQ(runner.value("read_server_logs", {{"logType", "apache_startup"}}), "started\n");
  // No server of ours runs: the most recently written MySQL error log.
  EXPECT_EQ(runner.value("read_server_logs", {{"logType", "mysql"}}), "[ERROR] ten\n");
  // A missing log is not an error: the call succeeds with a notice that names the expected path.
  EXPECT_EQ(
      runner.value("read_server_logs", {{"logType", "php"}}),
      "--- Không tìm thấy file log tại: " + (data / "logs" / "php_errors.log").string() + " ---");
  // The type must match exactly; other case, an empty string or a trailing space is refused.
  for (const char* bad : {"nginx", "MySQL", "", "apache_access "}) {
    EXPECT_EQ(runner.error("read_server_logs", {{"logType", bad}}), "Loại log không hợp lệ");
  }
  EXPECT_EQ(runner.finish(), 0);
}

// Follows one source through three states: no log at all, a running server whose log is the older
// one, and the same server stopped. The order counts, because the last read shows that the choice
// is made anew on each call.
TEST(ServerLogs, TheMysqlSourceIsTheLogOfTheRunningServer) {
  TestInstall site;
  Invoker runner(site.options());
  const fs::path data = site.data;
  // With no log in any data folder, the notice names the one in plain mysql_data.
  EXPECT_EQ(
      runner.value("read_server_logs", {{"logType", "mysql"}}),
      "--- Không tìm thấy file log tại: " + (data / "mysql_data" / "error.log").string() + " ---");
  write_file(data / "mysql_data_8" / "error.log", "[Note] eight, running\n");
  write_file(data / "mysql_data_10" / "error.log", "[Note] ten, newer\n");
  // The running server's log is made the older one, so choosing by time alone would give the wrong
  // text.
  fs::last_write_time(data / "mysql_data_8" / "error.log",
                      fs::last_write_time(data / "mysql_data_10" / "error.log") - 1h);
  // A server of ours named mysqld, started on the 8.x data folder.
  const fs::path server = platform::layout::mysql_versions_dir(data) / "8.0.36/bin/mysqld";
  fs::create_directories(server.parent_path());
  // A shell under the path of an installed version stands in for the server, so no MySQL is
  // needed.
  fs::create_symlink("/bin/sh", server);
  // After -c and its script the shell takes mysqld as $0 and --datadir as $1, so both appear in
  // the command line without being acted on. The closing : keeps a shell from replacing itself
  // with sleep, which would lose that command line.
  auto pid = platform::spawn_detached(platform::Command{
      server.string(),
      {"-c", "sleep 600; :", "mysqld", "--datadir=" + (data / "mysql_data_8").string()}});
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_EQ(runner.value("read_server_logs", {{"logType", "mysql"}}), "[Note] eight, running\n");
  EXPECT_EQ(runner.value("stop_service", {{"serviceId", "mysql"}}),
            "Đã dừng thành công service mysql");
  EXPECT_EQ(runner.value("read_server_logs", {{"logType", "mysql"}}), "[Note] ten, newer\n");
  EXPECT_EQ(runner.finish(), 0);
}

TEST(DocumentRoot, CreatedOnceWithItsStarterPage) {
  Invoker runner;
  const fs::path root = runner.home() / "didazidod" / "www";
  EXPECT_EQ(runner.value("init_document_root"), root.string());
  // Kept for the end of the test, where the page written anew must equal it byte for byte.
  const std::string page = read_file(root / "index.html");
  EXPECT_TRUE(base::is_valid_utf8(page));
  for (const char* part :
       {"<!DOCTYPE html>", "<meta charset=\"UTF-8\">", "<title>Varnoke</title>",
        "body { font-family: sans-serif; text-align: center; margin-top: 50px; color: #333; }",
        ".path { background: #eee; padding: 5px 10px; border-radius: 5px; font-family: "
        "monospace; }",
        "<h1>🚀 It works!</h1>",
        "<p>Apache đang chạy thành công trên thư mục mã nguồn riêng biệt.</p>",
        "Nơi để code của bạn là: <span class=\"path\">~/didazidod/www</span>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // The meta tag comes ahead of the head tag in this page, and the test holds it to that order.
  EXPECT_LT(page.find("<meta"), page.find("<head>"));

  // The user's own page is never replaced; a removed page comes back.
  write_file(root / "index.html", "mine");
  EXPECT_EQ(runner.value("init_document_root"), root.string());
  EXPECT_EQ(read_file(root / "index.html"), "mine");
  // Only the page is removed, so the next call must fill a folder that already exists.
  fs::remove(root / "index.html");
  EXPECT_EQ(runner.value("init_document_root"), root.string());
  EXPECT_EQ(read_file(root / "index.html"), page);
  EXPECT_EQ(runner.finish(), 0);
}

TEST(DocumentRoot, FolderThatCannotBeCreated) {
  TempDir home;
  // A plain file takes the place of the parent folder, so creating www below it fails with
  // ENOTDIR, number 20 on Linux. It has to be there before the command runs, which is why the test
  // prepares its own home.
  write_file(home / "didazidod", "a file in the way");
  Invoker::Options options;
  options.home = home.path();
  Invoker runner(options);
  EXPECT_EQ(runner.error("init_document_root"),
            "Không thể tạo thư mục: Not a directory (os error 20)");
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test
