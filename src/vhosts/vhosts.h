#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "vhosts/vhost.h"

// The commands of the virtual-host list.
namespace varnoke::vhosts {

inline constexpr const char* kVhostsFileName = "vhosts.json";

// The stored list from vhosts.json in the data folder; the empty list when the
// file is missing or anything about it is wrong. Never creates a file.
std::vector<Vhost> get_vhosts(base::Context& app);

// Stores the list, regenerates httpd-vhosts.conf and rewrites the marked block
// of the hosts file. Input that could reach beyond its own values in those
// files is refused before anything is written, and so is a hosts file that
// exists but cannot be read.
Result<std::string> sync_vhosts(base::Context& app, const std::vector<Vhost>& vhosts, uint16_t port,
                                const std::string& document_root);

}  // namespace varnoke::vhosts
