// Finding the public address in cloudflared's log lines.
#include <gtest/gtest.h>

#include "tunnels/tunnel_address.h"

namespace varnoke::tunnels {
namespace {

struct Case {
  const char* line;
  const char* address;  // nullptr: no address in the line
};

TEST(TunnelAddress, FindsOnlyTheAssignedAddress) {
  const Case cases[] = {
      // The banner line: only the address, without the box around it.
      {"2024-05-01T10:00:04Z INF |  https://lucky-owl-river-stone.trycloudflare.com"
       "                                     |",
       "https://lucky-owl-river-stone.trycloudflare.com"},
      {"https://a1-b2.trycloudflare.com", "https://a1-b2.trycloudflare.com"},
      {"visit \"https://x.trycloudflare.com\", then", "https://x.trycloudflare.com"},
      // The first of two addresses.
      {"https://first.trycloudflare.com https://second.trycloudflare.com",
       "https://first.trycloudflare.com"},
      // The service endpoint of the network-error line, any case.
      {"2024-05-01T10:00:01Z ERR failed to request quick Tunnel: Post "
       "\"https://api.trycloudflare.com/tunnel\": dial tcp: lookup api.trycloudflare.com: no such "
       "host",
       nullptr},
      {"https://API.trycloudflare.com", nullptr},
      {"https://Api.trycloudflare.com now", nullptr},
      // A label that merely begins with "api" is an ordinary address.
      {"https://apical-fox.trycloudflare.com", "https://apical-fox.trycloudflare.com"},
      // The domain must end the address.
      {"https://x.trycloudflare.com.evil.example", nullptr},
      {"https://x.trycloudflare.comics", nullptr},
      {"https://x.trycloudflare.com:8443", nullptr},
      {"https://x.trycloudflare.com/path", nullptr},
      {"https://x.trycloudflare.com@evil.example", nullptr},
      {"https://x.trycloudflare.com?q=1", nullptr},
      // Decoys of the disclaimer and the request line.
      {"INF Thank you for trying Cloudflare Tunnel. ... Terms of Use "
       "(https://www.cloudflare.com/website-terms/), ... following: "
       "https://developers.cloudflare.com/cloudflare-one/connections/connect-apps",
       nullptr},
      {"INF Requesting new quick Tunnel on trycloudflare.com...", nullptr},
      {"http://plain.trycloudflare.com", nullptr},
      {"https://.trycloudflare.com", nullptr},
      {"https://a.b.trycloudflare.com", nullptr},
      {"https://x_y.trycloudflare.com", nullptr},
      {"", nullptr},
  };
  auto matcher = TunnelAddressMatcher::compile();
  ASSERT_TRUE(matcher.ok()) << matcher.error();
  for (const auto& c : cases) {
    auto found = matcher->find(c.line);
    if (c.address == nullptr) {
      EXPECT_FALSE(found.has_value()) << c.line << " gave " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("<none>"), c.address) << c.line;
    }
  }
}

TEST(TunnelAddress, DomainIsTakenLiterally) {
  auto matcher = TunnelAddressMatcher::compile("tunnel.example");
  ASSERT_TRUE(matcher.ok()) << matcher.error();
  EXPECT_EQ(matcher->find("| https://abc.tunnel.example |").value_or(""),
            "https://abc.tunnel.example");
  EXPECT_FALSE(matcher->find("https://abc.tunnelXexample").has_value());
}

}  // namespace
}  // namespace varnoke::tunnels
