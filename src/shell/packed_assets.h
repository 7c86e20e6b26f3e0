#pragma once

#include "manifest/asset_store.h"

namespace varnoke::manifest {
// The packed web UI, generated at build time from the UI's build folder.
EmbeddedAssetStore packed_asset_store();
}  // namespace varnoke::manifest

namespace varnoke::shell {
using manifest::packed_asset_store;
}  // namespace varnoke::shell
