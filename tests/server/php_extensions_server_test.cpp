// Switching an extension in a version's php.ini changes what that version's
// php-cgi loads when started the way the program starts it (PHPRC pointing at
// the version's etc folder, PHP_INI_SCAN_DIR empty), and so what a site
// pinned to the version sees when Apache serves it.
#include <gtest/gtest.h>

#include <set>

#include "platform/process.h"
#include "support/http.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// The module names `php-cgi -m` reports, one per line.
std::set<std::string> loaded_modules(const PhpVersionFixture& php) {
  platform::Command command;
  command.program = php.php_cgi.string();
  command.args = {"-m"};
  command.env.set("PHPRC", (php.dir / "etc").string()).set("PHP_INI_SCAN_DIR", "");
  auto done = platform::run(command, {.input = std::nullopt, .timeout = std::chrono::seconds(60)});
  // A non-fatal check, because a function that returns a value cannot use ASSERT. The message
  // takes php-cgi's error output when it ran and the launch error when it did not.
  EXPECT_TRUE(done.ok() && done->success()) << (done ? done->err : done.error());
  std::set<std::string> modules;
  if (!done) return modules;
  size_t from = 0;
  // Only text that ends in a newline counts as a line: "Core\n\ndate\n" gives "Core" and "date",
  // and the blank line between them is dropped below. Section headings such as "[PHP Modules]"
  // stay in the set, which is harmless because callers compare whole sets taken the same way.
  for (size_t at; (at = done->out.find('\n', from)) != std::string::npos; from = at + 1) {
    std::string line = done->out.substr(from, at - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) modules.insert(line);
  }
  return modules;
}

TEST(PhpExtensionsServer, ToggleChangesWhatPhpCgiLoads) {
  Invoker runner;
  TempDir install;
  const auto php = provision_php(runner.data_dir(), install.path());
  // Kept byte for byte, so the last check can show that switching on and off again leaves no trace
  // in the file.
  const std::string original = read_file(php.ini);
  // A plain extension and a Zend extension, with the names php-cgi reports.
  const std::vector<std::pair<std::string, std::string>> cases = {{"sockets", "sockets"},
                                                                  {"opcache", "Zend OPcache"}};
  const auto stock = loaded_modules(php);
  for (const auto& [extension, module] : cases) {
    // The module must be absent at first, or finding it after the switch would prove nothing.
    ASSERT_FALSE(stock.count(module)) << module;
    auto toggle = [&](bool enabled) {
      runner.value("toggle_php_extension",
                   {{"version", php.version}, {"extensionName", extension}, {"enabled", enabled}});
    };
    toggle(true);
    auto on = loaded_modules(php);
    EXPECT_TRUE(on.count(module)) << module;
    // php-cgi lists Zend OPcache under both its PHP and its Zend modules; the set holds the name
    // once, so one erase is enough to get back to the stock list.
    on.erase(module);
    EXPECT_EQ(on, stock) << extension << " switched on nothing else";
    toggle(false);
    EXPECT_EQ(loaded_modules(php), stock) << extension;
  }
  EXPECT_EQ(read_file(php.ini), original);
}

TEST(PhpExtensionsServer, APinnedSiteServedByApacheSeesTheToggle) {
  constexpr uint16_t kPort = 18090;
  TestInstall site{"varnoke-php-pinned"};
  const fs::path& root = site.root.path();
  const auto php = site.provision();
  write_file(root / "www" / "index.php", "<?php echo 'default';");
  write_file(root / "site" / "index.php",
             "<?php echo PHP_SAPI, '|', extension_loaded('sockets') ? 'on' : 'off';");
  Invoker runner(site.options());
  // Declared after the runner and so destroyed before it: Apache is stopped while the runner can
  // still take the command, also when a check has failed.
  struct StopApache {
    Invoker& runner;
    ~StopApache() { runner.call("stop_service", {{"serviceId", "apache"}}); }
  } stop{runner};

  const Json pinned = {{"id", "1"},
                       {"hostname", "pinned.test"},
                       {"path", (root / "site").string()},
                       {"active", true},
                       {"php_version", php.version}};
  // The sites are synced before Apache starts, so the pinned host is known from its first request.
  runner.value("sync_vhosts", {{"vhosts", Json::array({pinned})},
                               {"port", kPort},
                               {"documentRoot", (root / "www").string()}});
  runner.value(
      "start_apache",
      {{"documentRoot", (root / "www").string()}, {"port", kPort}, {"phpVersion", php.version}});
  // Without a response the body is empty, which matches none of the expected texts, and the
  // startup log is printed.
  auto page = [&] {
    auto response = http_get_when_up(kPort, "/index.php", "pinned.test");
    EXPECT_TRUE(response.has_value())
        << read_file(site.apache_dir() / "logs" / "apache_startup.log");
    return response ? response->body : std::string();
  };
  auto toggle = [&](bool enabled) {
    runner.value("toggle_php_extension",
                 {{"version", php.version}, {"extensionName", "sockets"}, {"enabled", enabled}});
  };

  // "cgi-fcgi" shows that php-cgi ran the page; Apache's own module would report "apache2handler",
  // and the default site would answer "default".
  EXPECT_EQ(page(), "cgi-fcgi|off");
  // The test sends no restart between the switch and the next request.
  toggle(true);
  EXPECT_EQ(page(), "cgi-fcgi|on");
  toggle(false);
  EXPECT_EQ(page(), "cgi-fcgi|off");
}

}  // namespace
}  // namespace varnoke::test
