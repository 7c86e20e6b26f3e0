/*
 * Assembles the application's fixed settings, window icon, permissions and assets into one
 * AppContext. build_app_context first calls build_manifest, which checks the development and
 * update service addresses and fills in the window and updater settings, then parses the
 * manifest's version for the package identity. The first failure is returned as it is, without a
 * partial context. The icon is drawn by make_icon at compile time, so no image file is read for
 * it.
 */
#include "manifest/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <tuple>
#include <vector>

#include "manifest/identity.h"
#include "manifest/service_address.h"

// The public half of the key that signs published updates (the build
// setting VARNOKE_UPDATER_PUBKEY).
#ifndef VARNOKE_UPDATER_PUBKEY
#define VARNOKE_UPDATER_PUBKEY ""
#endif

namespace varnoke::manifest {
namespace {

// The product mark: a rounded tile in the brand blue with a white "V".
constexpr std::array<uint8_t, 32 * 32 * 4> make_icon() {
  // Four bytes per pixel, row by row, in the order red, green, blue, alpha. All start at zero, so
  // pixels skipped below stay transparent.
  std::array<uint8_t, 32 * 32 * 4> px{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      int i = (y * 32 + x) * 4;
      // Rounded corners of radius 6.
      int cx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      int cy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      // cx and cy are distances into the corner zone, 0 outside it. Pixel (0,0) has 36 + 36 = 72
      // and is cut off; (2,2) has 16 + 16 = 32 and is kept.
      bool inside = cx * cx + cy * cy <= 36;
      if (!inside) continue;
      uint8_t r = 0x13, g = 0x7f, b = 0xec;
      // The "V": two strokes from the top corners to the bottom middle.
      int left = 8 + (y - 7) * 8 / 18;    // left stroke x at row y
      // Over the 18 rows from 7 to 25 each stroke moves 8 pixels: left goes from 8 to 16 and right
      // from 23 to 15. At row 25 the strokes cover 16 to 18 and 13 to 15, so they meet without a
      // gap.
      int right = 23 - (y - 7) * 8 / 18;  // right stroke x at row y
      bool stroke =
          y >= 7 && y <= 25 && ((x >= left && x <= left + 2) || (x >= right - 2 && x <= right));
      if (stroke) r = g = b = 0xff;
      px[static_cast<size_t>(i)] = r;
      px[static_cast<size_t>(i + 1)] = g;
      px[static_cast<size_t>(i + 2)] = b;
      px[static_cast<size_t>(i + 3)] = 0xff;
    }
  }
  return px;
}

// constexpr forces the drawing to run in the compiler, where an index outside the array would stop
// the build.
constexpr std::array<uint8_t, 32 * 32 * 4> kIcon = make_icon();

constexpr const char* kDevUrl = "http://localhost:1420/";

// A development address: http(s)://host[:port]/path.
Status check_url(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0)
    return make_error("no scheme in " + std::string(url));
  std::string_view rest = url.substr(scheme + 3);
  if (rest.empty() || rest[0] == '/') return make_error("no host in " + std::string(url));
  return unit;
}

}  // namespace

IconImage default_window_icon() {
  return IconImage{kIcon, 32, 32};
}

Result<AppManifest> build_manifest(const std::string& update_service_base) {
  AppManifest m;
  m.product_name = kProductName;
  m.version = kVersion;
  m.identifier = kIdentifier;

  WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = kWindowTitle;
  main.width = 1280;
  main.height = 720;
  main.center = true;
  main.resizable = false;
  main.maximizable = false;
  m.windows.push_back(main);

  // An address that fails its check ends the build of the manifest before it is stored.
  if (auto ok = check_url(kDevUrl); !ok) return ok.take_error();
  m.dev_url = kDevUrl;
  m.frontend_dist = "../dist";
  m.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  if (auto allowed = check_service_address(update_service_base); !allowed)
    return allowed.take_error();
  m.update_service_base = update_service_base;
  Json updater = Json::object();
  // The endpoint is formed by plain joining, so the base is used exactly as it passed the check
  // above.
  updater["endpoints"] = Json::array({update_service_base + "/api/check-update"});
  updater["pubkey"] = std::string(compiled_update_pubkey());
  updater["windows"] = Json{{"installMode", "passive"}};
  m.plugins["updater"] = std::move(updater);
  return m;
}

std::string_view compiled_update_pubkey() {
  // The value is fixed at compile time; a definition from the build replaces the default near the
  // top.
  return VARNOKE_UPDATER_PUBKEY;
}

Result<AppContext> build_app_context(EmbeddedAssetStore assets,
                                     const std::string& update_service_base) {
  auto manifest = build_manifest(update_service_base);
  if (!manifest) return manifest.take_error();
  AppContext ctx;
  ctx.manifest = std::move(*manifest);
  // The version is parsed from the manifest so that the package identity and the manifest cannot
  // disagree.
  auto version = parse_semantic_version(ctx.manifest.version);
  if (!version) return version.take_error();
  ctx.package =
      PackageIdentity{kProductName, *version, "Varnoke developers",
                      "Local web-development server and operations console", kProductName};
  ctx.window_icon = default_window_icon();
  ctx.permissions = build_window_permission_table();
  // The store holds references, so this copy is cheap, but the packed data must outlive the
  // context.
  ctx.assets = assets;
  return ctx;
}

}  // namespace varnoke::manifest
