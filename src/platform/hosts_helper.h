#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

// Writing the system hosts file for a user who may not: the program hands
// the names of its block to varnoke-hosts-helper, which pkexec runs as root
// once polkit (action com.selvarnic219.varnoke.hosts) has the administrator's
// consent. No password passes through the program.
namespace varnoke::platform {

// The helper meant for the hosts file the program maintains:
// $VARNOKE_HOSTS_HELPER when set (paired with $VARNOKE_HOSTS_FILE by whoever
// sets both, e.g. tests and the helper's test build); otherwise, for the
// system hosts file, the one the set-up installs; nothing for another hosts
// file that $VARNOKE_HOSTS_FILE alone names, which no helper writes.
std::optional<std::filesystem::path> hosts_helper();

// Whether this user may write the file at `path` (or, when nothing is there,
// create it in its folder).
bool may_write_file(const std::filesystem::path& path);

// Runs `helper` through pkexec with `hostnames` as a JSON array on its
// standard input and waits for it (the desktop's polkit agent may ask for a
// password meanwhile). The error is a reason the user can act on: the helper
// or pkexec is not installed (naming the set-up command), the authorization
// was dismissed or refused, or the helper's own line.
Status run_hosts_helper(const std::filesystem::path& helper,
                        const std::vector<std::string>& hostnames);

}  // namespace varnoke::platform
