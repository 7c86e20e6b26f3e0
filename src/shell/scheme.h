#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "manifest/asset_store.h"

// The application's own origin: the packed UI served from varnoke://localhost/.
namespace varnoke::shell {

inline constexpr const char* kScheme = "varnoke";
inline constexpr const char* kOrigin = "varnoke://localhost";

// True for an address under the application's own origin.
bool is_own_uri(const char* uri);

// An address for a new window: app-relative ("index.html?view=…", "/?view=…").
// Answers the full address under our origin, or nothing.
std::optional<std::string> app_relative_uri(const std::string& url);

// Serves `assets` under the scheme in `context`, registered secure and
// CORS-enabled. `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const manifest::EmbeddedAssetStore& assets);

}  // namespace varnoke::shell
