/*
 * Checks the application context built from compiled-in settings: the manifest with its one
 * window, the updater plugin's settings, the package version, the window icon and the permission
 * rows. build_app_context takes a store and, optionally, an update service address that replaces
 * the built-in one and can make the whole build fail. The last two tests cover the parsers for
 * versions and loopback hosts directly, without building a context.
 */
#include <gtest/gtest.h>

#include "manifest/config.h"
#include "manifest/service_address.h"

namespace varnoke::manifest {
namespace {

TEST(AppContext, CarriesTheMainWindowIdentityAndUpdaterSettings) {
  auto ctx = build_app_context(EmbeddedAssetStore{});
  ASSERT_TRUE(ctx) << ctx.error();
  const auto& m = ctx->manifest;
  EXPECT_EQ(m.product_name, "varnoke");
  EXPECT_EQ(m.version, "0.2.5");
  EXPECT_EQ(m.identifier, "com.selvarnic219.varnoke");
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Varnoke");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 720);
  EXPECT_TRUE(w.center && w.create_at_startup && w.minimizable && w.closable && w.decorations);
  EXPECT_FALSE(w.resizable || w.maximizable || w.fullscreen || w.maximized || w.transparent);
  EXPECT_FALSE(m.csp);

  const Json& updater = m.plugins["updater"];
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_EQ(updater["endpoints"][0], m.update_service_base + "/api/check-update");
  EXPECT_EQ(updater["endpoints"][0].get<std::string>().find('{'), std::string::npos);
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  // The endpoint is this base with "/api/check-update" appended, so a slash at its end would
  // double up in the address.
  EXPECT_NE(m.update_service_base.back(), '/');

  EXPECT_EQ(ctx->package.name, "varnoke");
  EXPECT_EQ(ctx->package.version, (SemanticVersion{0, 2, 5, "", ""}));
  EXPECT_FALSE(ctx->tray_icon || ctx->app_icon_file || ctx->page_scripts);
  EXPECT_EQ(ctx->permissions.rows.size(), 103u);
}

TEST(AppContext, OneUpdateServiceAddressWhichMustBeSafe) {
  // Plain http is accepted here because the host is a loopback address. The same scheme with
  // another host, another scheme, and an address with no scheme are refused below. The public key
  // does not change with the address.
  auto ctx = build_app_context(EmbeddedAssetStore{}, "http://127.0.0.1:17010");
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->manifest.update_service_base, "http://127.0.0.1:17010");
  EXPECT_EQ(ctx->manifest.plugins["updater"]["endpoints"][0],
            "http://127.0.0.1:17010/api/check-update");
  EXPECT_EQ(ctx->manifest.plugins["updater"]["pubkey"], std::string(compiled_update_pubkey()));
  for (const char* unsafe :
       {"http://update.example.test", "ftp://127.0.0.1", "update.example.test"}) {
    EXPECT_FALSE(build_app_context(EmbeddedAssetStore{}, unsafe)) << unsafe;
  }
}

TEST(AppContext, TheWindowIconIsThe32By32ConstantImage) {
  IconImage a = default_window_icon();
  IconImage b = default_window_icon();
  EXPECT_EQ(a.width, 32u);
  EXPECT_EQ(a.height, 32u);
  // 32 x 32 pixels at 4 bytes each make 4096 bytes.
  EXPECT_EQ(a.pixels.size(), 4096u);
  EXPECT_EQ(a.pixels.data(), b.pixels.data());  // referred to, never copied
  auto ctx = build_app_context(EmbeddedAssetStore{});
  ASSERT_TRUE(ctx && ctx->window_icon);
  EXPECT_EQ(ctx->window_icon->pixels.data(), a.pixels.data());
}

TEST(SemanticVersion, ParsesReleasesAndRefusesWhatIsNotOne) {
  auto v = parse_semantic_version("1.20.3-beta.1+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemanticVersion{1, 20, 3, "beta.1", "build.7"}));
  // Three numbers are required, without leading zeros, and a "-" or "+" must be followed by
  // something. A "v" in front is refused too, so a caller has to strip it from a tag name first.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "-1.2.3", "v1.2.3"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(LoopbackHost, OnlyAddressesOfThisMachineAndItsName) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // An IPv4 host needs exactly four decimal parts of 0 to 255 without leading zeros, the first
  // being 127. An IPv6 host needs its brackets and must come to the value 1 in whatever valid
  // spelling, so "[0::0:1]" counts, while the IPv4-mapped form and a zone suffix do not. The name
  // localhost matches in any letter case but takes no final dot.
  for (const Case& c : std::initializer_list<Case>{
           {"127.0.0.1", true},
           {"127.255.255.255", true},
           {"127.0.0.0", true},
           {"LocalHost", true},
           {"[::1]", true},
           {"[0:0:0:0:0:0:0:1]", true},
           {"[0::0:1]", true},
           // Names the client would look up elsewhere, not addresses.
           {"127.999.999.999", false},
           {"127.0.0.256", false},
           {"127.0.0.01", false},
           {"0177.0.0.1", false},
           {"127.1", false},
           {"127.0.0.1.", false},
           {"127.0.0.1.evil.test", false},
           {"localhost.", false},
           {"localhost.evil.test", false},
           {"128.0.0.1", false},
           {"127.0.0.1:80", false},
           {"::1", false},
           {"[::2]", false},
           {"[1::1]", false},
           {"[::1:]", false},
           {"[::ffff:127.0.0.1]", false},
           {"[::1%25lo]", false},
           {"[0:0:0:0:0:0:0:0:1]", false},
           {"[::1::]", false},
           {"", false},
       }) {
    EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
  }
}

}  // namespace
}  // namespace varnoke::manifest
