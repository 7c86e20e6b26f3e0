#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "manifest/asset_store.h"
#include "manifest/permissions.h"
#include "manifest/semantic_version.h"

namespace varnoke::manifest {

struct WindowSettings {
  std::string label;
  std::string url;  // a path into the packed UI
  std::string title;
  bool create_at_startup = true;
  double width = 800, height = 600;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
};

struct AppManifest {
  // Identity.
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  // Page security: no content security policy, no extra headers.
  std::optional<std::string> csp;
  // Build settings.
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Component settings ("updater" -> endpoints, pubkey, windows.installMode).
  Json plugins = Json::object();
  // Base address of the update service, no trailing slash.
  std::string update_service_base;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct IconImage {
  std::span<const uint8_t> pixels;  // RGBA, rows top to bottom, not premultiplied
  uint32_t width = 0;
  uint32_t height = 0;
};

// The default window icon (32 x 32, constant data).
IconImage default_window_icon();

struct AppContext {
  AppManifest manifest;
  PackageIdentity package;
  std::optional<std::vector<uint8_t>> app_icon_file;
  std::optional<IconImage> window_icon;
  std::optional<IconImage> tray_icon;
  WindowPermissionTable permissions;
  EmbeddedAssetStore assets;
  std::optional<std::vector<std::string>> page_scripts;
};

// The configuration record: identity, the main window, build and update
// settings. `update_service_base` is the compiled-in address.
Result<AppManifest> build_manifest(const std::string& update_service_base);

// The public half of the key that signs published updates, compiled in
// (base64 of a minisign public-key file); empty in a build without one.
std::string_view compiled_update_pubkey();

// Everything the application carries: built once at start-up.
// `update_service_base` is the one address of the update service (the
// compiled-in one or the setting that replaces it); one that is neither
// https nor http to the loopback host stops the start.
Result<AppContext> build_app_context(
    EmbeddedAssetStore assets, const std::string& update_service_base = VARNOKE_DEFAULT_UPDATE_URL);

}  // namespace varnoke::manifest
