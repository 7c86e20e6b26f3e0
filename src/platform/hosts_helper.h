#pragma once

#include <filesystem>
#include <functional>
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

// The program that runs the helper as the administrator once polkit has
// the consent: $VARNOKE_ELEVATION_PROGRAM when set (a stand-in, for tests),
// otherwise pkexec.
std::filesystem::path elevation_program();

// Runs `helper` through pkexec with `hostnames` (the block's names) on its
// standard input and waits for it. Its input is a JSON array of them, or,
// when there are `stored` names (the other names the program stored, whose
// lines a stopped write left of our block it may remove too), the object
// {"block": hostnames, "stored": stored}. The desktop's polkit agent may ask
// for a password meanwhile. The error is a reason the user can act on: the
// helper or pkexec is not installed, or the helper installed by an earlier
// version does not read the object (each naming the set-up command), the
// authorization was dismissed or refused, or the helper's own line.
// `give_up` is asked while it waits: once it answers true, pkexec and what
// it started are ended, and the answer is an error (the block was not
// written), unless the helper had written the block already or, running as
// root, could not be stopped and wrote it meanwhile: then the answer is
// success.
Status run_hosts_helper(const std::filesystem::path& helper,
                        const std::vector<std::string>& hostnames,
                        const std::vector<std::string>& stored,
                        const std::function<bool()>& give_up = {});

}  // namespace varnoke::platform
