// The server-test environment itself: never root, a home and data folder of
// its own, and loopback ports that a server started from the runner's
// environment can listen on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/invoker.h"

namespace varnoke::test {
namespace {

TEST(ServerEnvironment, RunsUnprivilegedWithItsOwnFolders) {
  EXPECT_NE(::geteuid(), 0u) << "server tests must not run as root";
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(std::string(home).rfind("/tmp/", 0), 0u) << home;
  const char* hosts = std::getenv("VARNOKE_HOSTS_FILE");
  ASSERT_NE(hosts, nullptr);
  EXPECT_NE(std::string(hosts), "/etc/hosts");
}

TEST(ServerEnvironment, LoopbackListenerAndRunner) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(18999);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(client);
  ::close(listener);

  Invoker runner;
  EXPECT_EQ(runner.value("get_platform_key"), "linux");
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test
