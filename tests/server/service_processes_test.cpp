// start_php with the provisioned PHP (Debian's php-cgi) on loopback, found by
// image name and ended by stop_service; and many start/stop cycles leave the
// runner clean.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/process.h"
#include "support/invoker.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace varnoke::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls about every 10 ms, so a condition that stays false costs 3000 × 10 ms, roughly 30 s plus
// its own running time. The extra call after the loop catches a change during the last sleep.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Makes a fresh connection for each call and drops it on return. True only says that something
// listens on the port, which is why the test below first checks that the port is free.
bool accepts_connection(uint16_t port) {
  base::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// The runner with PHP provisioned into its data folder.
class PhpService : public ::testing::Test {
 protected:
  void SetUp() override {
    version_ = site_.provision().version;
    ASSERT_FALSE(version_.empty());
  }
  // Also runs when an ASSERT has left the test early, so a started server does not outlive it. The
  // answer is ignored because the test has usually stopped the service already.
  void TearDown() override { (void)runner_.call("stop_service", Json{{"serviceId", "php"}}); }

  pid_t start(uint16_t port) {
    std::string answer = runner_.value("start_php", Json{{"version", version_}, {"port", port}});
    std::smatch m;
    // The whole answer must match: "PID: 412" gives 412, while any other text records a failure
    // and yields -1, which the callers' check for a positive PID catches.
    EXPECT_TRUE(std::regex_match(answer, m, std::regex(R"(PID: (\d+))"))) << answer;
    return m.empty() ? -1 : static_cast<pid_t>(std::stol(m[1]));
  }
  std::vector<fs::path> roots() const { return {site_.install, site_.data}; }

  // Must stay declared before runner_, whose initializer reads it; destruction then runs in
  // reverse, ending the runner first.
  TestInstall site_;
  Invoker runner_{site_.options()};
  std::string version_;
};

TEST_F(PhpService, StartPhpListensIsFoundAndStopped) {
  constexpr uint16_t port = 19000;
  ASSERT_FALSE(accepts_connection(port)) << "port " << port << " is taken";
  pid_t pid = start(port);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return accepts_connection(port); }));

  auto found = platform::find_by_image("php-cgi", roots());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, std::vector<pid_t>{pid});

  // Only the version's own php.ini governs it.
  std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ");
  std::string environ_text((std::istreambuf_iterator<char>(environ_file)), {});
  fs::path etc = site_.php_dir(version_) / "etc";
  // The explicit lengths keep the embedded NULs, which separate entries in environ. Here 1 + 16 +
  // 1 + 1 = 19 bytes, and the closing NUL requires the value to be empty.
  EXPECT_NE(environ_text.find(std::string("\0PHP_INI_SCAN_DIR=\0", 19)), std::string::npos);
  EXPECT_NE(environ_text.find(std::string("\0PHPRC=", 7) + etc.string() + std::string("\0", 1)),
            std::string::npos);

  EXPECT_EQ(runner_.value("stop_service", Json{{"serviceId", "php"}}),
            "Đã dừng thành công service php");
  // Checked without polling: the port must be closed by the time stop_service answers.
  EXPECT_FALSE(accepts_connection(port));
  // A zombie keeps its /proc entry until its parent waits for it, so the entry's disappearance
  // shows the reaping.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
      << "the stopped server is reaped";
  EXPECT_TRUE(platform::find_by_image("php-cgi", roots())->empty());
}

std::set<std::string> open_descriptors(pid_t pid) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    // With an error code, a descriptor that closes during the listing gives an empty target
    // instead of an exception.
    std::error_code ec;
    out.insert(e.path().filename().string() + " -> " + fs::read_symlink(e.path(), ec).string());
  }
  return out;
}

// Children of `parent` and their states.
std::vector<std::pair<pid_t, char>> children_of(pid_t parent) {
  std::vector<std::pair<pid_t, char>> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name is in parentheses and may itself hold spaces or ")", so the last one is
    // sought. In "123 (php-cgi) S 45", close + 2 lands on "S", giving state S and parent 45.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    std::istringstream(text.substr(close + 2)) >> state >> ppid;
    if (ppid == parent) out.emplace_back(std::stoi(name), state);
  }
  return out;
}

// Returns -1 if the process is gone.
int thread_count(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST_F(PhpService, ManyStartStopCyclesLeaveNoZombieNorDescriptor) {
  constexpr uint16_t port = 19001;
  const pid_t runner = runner_.pid();
  // One cycle first, so that whatever the runner opens once is in the baseline.
  start(port);
  runner_.value("stop_service", Json{{"serviceId", "php"}});
  // Unreaped children still count here, so the baseline is taken only after the first server is
  // fully gone.
  ASSERT_TRUE(eventually([&] { return children_of(runner).empty(); }));
  auto descriptors = open_descriptors(runner);
  int threads = thread_count(runner);

  for (int i = 0; i < 200; ++i) {
    // Does not wait for the port to accept, so a stop may reach PHP while it is still starting up.
    ASSERT_GT(start(port), 0) << "cycle " << i;
    ASSERT_EQ(runner_.value("stop_service", Json{{"serviceId", "php"}}),
              "Đã dừng thành công service php");
  }
  EXPECT_TRUE(eventually([&] { return children_of(runner).empty(); }))
      << "left behind: " << children_of(runner).size() << " children, first state "
      << (children_of(runner).empty() ? '-' : children_of(runner).front().second);
  EXPECT_EQ(open_descriptors(runner), descriptors);
  EXPECT_TRUE(eventually([&] { return thread_count(runner) == threads; }));
  EXPECT_TRUE(platform::find_by_image("php-cgi", roots())->empty());
}

}  // namespace
}  // namespace varnoke::test
