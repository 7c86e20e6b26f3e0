// The public IP-echo address handed to the page: the built-in one, or the
// environment's when it is https or plain http to this machine; anything
// else means no look-up at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app.h"

namespace varnoke::test {
namespace {

TEST(IpEchoUrl, EnvironmentOrBuiltInAndOnlySafeAddresses) {
  const struct {
    const char* given;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {nullptr, VARNOKE_DEFAULT_IP_ECHO_URL},
      {"", VARNOKE_DEFAULT_IP_ECHO_URL},
      {"https://echo.example/ip", "https://echo.example/ip"},
      {"http://127.0.0.1:8123/__ip", "http://127.0.0.1:8123/__ip"},
      {"http://echo.example/ip", ""},
      {"ftp://127.0.0.1/ip", ""},
      {"echo.example", ""},
  };
  app::App app(std::nullopt);
  for (const auto& c : cases) {
    if (c.given == nullptr) {
      ::unsetenv("VARNOKE_IP_ECHO_URL");
    } else {
      ::setenv("VARNOKE_IP_ECHO_URL", c.given, 1);
    }
    EXPECT_EQ(app.ip_echo_url(), c.expected) << (c.given ? c.given : "(unset)");
  }
  ::unsetenv("VARNOKE_IP_ECHO_URL");
}

}  // namespace
}  // namespace varnoke::test
