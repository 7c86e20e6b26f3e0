// Apache start cost: start_apache through varnoke-invoke until the first PHP
// page is answered, beside the same httpd with the same rewritten
// configuration started by hand, alternating, on a provisioned tree. Then
// the rewrite of a 100 KB httpd.conf.
//
//   bench_apache [rounds]      (default 7; port 18090)
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apache/httpd_conf.h"
#include "bench_util.h"
#include "platform/process.h"
#include "support/http.h"
#include "support/invoker.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::bench::median;
using varnoke::bench::ms_since;
using varnoke::test::Invoker;
using varnoke::test::Json;

namespace {

constexpr uint16_t kPort = 18090;

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_apache", why);
}

// Stops the servers started from `roots` the way Apache stops cleanly
// (SIGTERM to the parent, which ends its children, also those running
// under another user when started by root), then kills what is left.
void stop_httpd(const std::vector<fs::path>& roots) {
  auto found = varnoke::platform::find_by_image("httpd", roots);
  if (found.ok()) {
    for (pid_t pid : *found) ::kill(pid, SIGTERM);
  }
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    auto left = varnoke::platform::find_by_image("httpd", roots);
    bool port_free = !varnoke::test::http_request(kPort, "GET", "/", "localhost", "",
                                                  std::chrono::milliseconds(200));
    if (left.ok() && left->empty() && port_free) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  (void)varnoke::platform::kill_by_image("httpd", roots);
}

// Polls until the PHP page answers; false after 30 s.
bool wait_for_php() {
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    auto r =
        varnoke::test::http_request(kPort, "GET", "/", "localhost", "", std::chrono::seconds(5));
    if (r && r->body == "apache2handler") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  varnoke::test::TempDir root("varnoke-bench-apache");
  // Apache's children may run as another user (when started by root).
  ::chmod(root.path().c_str(), 0755);
  const fs::path install = root / "install", data_home = root / "data";
  const fs::path data = data_home / "com.selvarnic219.varnoke";
  const fs::path apache = install / "binaries/apache-win", www = root / "www";
  const fs::path conf = apache / "conf/httpd.conf";
  {
    varnoke::platform::Command c{(varnoke::test::source_dir() / "scripts/provision").string(),
                                 {"--install-dir", install.string(), "--data-dir", data.string()}};
    c.env.set("HOME", (root / "home").string());
    auto done = varnoke::platform::run(c);
    if (!done.ok() || !done->success()) fail("provisioning failed");
  }
  std::string version;
  for (const auto& e : fs::directory_iterator(data / "binaries/php-win")) {
    version = e.path().filename();
  }
  varnoke::test::write_file(www / "index.php", "<?php echo PHP_SAPI;");
  ::chmod(www.c_str(), 0755);

  Invoker::Options options;
  options.install_dir = install;
  options.data_home = data_home;
  options.home = root / "home";
  Invoker runner(options);
  const Json args = {{"documentRoot", www.string()}, {"port", kPort}, {"phpVersion", version}};
  auto stop = [&] { stop_httpd({install, data}); };
  varnoke::bench::cleanup() = [&] {
    stop();
    std::error_code ec;
    fs::remove_all(root.path(), ec);
  };

  auto via_app = [&] {
    auto start = Clock::now();
    Json answer = runner.call("start_apache", args);
    if (!answer.value("ok", false)) fail("start_apache: " + answer.dump());
    if (!wait_for_php()) fail("no PHP answer after start_apache");
    double t = ms_since(start);
    stop();
    return t;
  };
  // The same server, by hand: the configuration the app left, the same
  // command line and environment.
  auto by_hand = [&] {
    varnoke::platform::Command c{(apache / "bin/httpd").string(),
                                 {"-d", apache.string(), "-f", conf.string(), "-D", "FOREGROUND"}};
    c.env.set("PHP_INI_SCAN_DIR", "");
    c.out = c.err = varnoke::platform::Output::append_to(apache / "logs/apache_startup.log");
    auto start = Clock::now();
    if (!varnoke::platform::spawn_detached(c).ok()) fail("httpd did not start");
    if (!wait_for_php()) fail("no PHP answer from httpd started by hand");
    double t = ms_since(start);
    stop();
    return t;
  };

  stop();
  via_app();  // warm-up: caches, and the configuration for the hand start
  by_hand();
  std::vector<double> app_times, hand_times;
  for (int i = 0; i < rounds; ++i) {
    app_times.push_back(via_app());
    hand_times.push_back(by_hand());
  }
  const double app = median(app_times), hand = median(hand_times);
  std::printf("apache start to first PHP answer, median of %d\n", rounds);
  std::printf("  start_apache via varnoke-invoke  %8.1f ms\n", app);
  std::printf("  same httpd started by hand       %8.1f ms\n", hand);
  std::printf("  ratio                            %8.2fx (aim <= 1.10x)\n", app / hand);
  runner.finish();

  // The rewrite of a 100 KB httpd.conf (read, rewrite, write).
  std::string big = varnoke::test::read_file(conf);
  for (int i = 0; big.size() < 100 * 1024; ++i) {
    big += "\n# Site " + std::to_string(i) + ": settings kept by hand\n<Directory \"/srv/site" +
           std::to_string(i) + "\">\n    Options Indexes FollowSymLinks\n    AllowOverride All\n" +
           "    Require all granted\n</Directory>\nAlias /s" + std::to_string(i) + " \"/srv/site" +
           std::to_string(i) + "\"\n";
  }
  const fs::path big_conf = root / "big-httpd.conf";
  varnoke::test::write_file(big_conf, big);
  // Ports alternate, so that every run changes the file and writes it.
  varnoke::apache::HttpdConfInputs inputs{big_conf, apache, www.string(), kPort, version, data};
  std::vector<double> rewrite_times;
  for (int i = 0; i < 50; ++i) {
    inputs.port = static_cast<uint16_t>(kPort + i % 2);
    auto start = Clock::now();
    if (!varnoke::apache::patch_httpd_conf(inputs).ok()) fail("rewrite failed");
    rewrite_times.push_back(ms_since(start));
  }
  std::printf("httpd.conf rewrite of %zu KB, median of 50: %.2f ms\n", big.size() / 1024,
              median(rewrite_times));
  return 0;
}
