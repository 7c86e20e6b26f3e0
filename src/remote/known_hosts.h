#pragma once

#include <libssh2.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// The known-hosts file (OpenSSH's format) against which an SSH connection
// checks the server's host key before anything else is sent. A host met for
// the first time has its key recorded; a host whose key differs from the
// recorded one (or that now offers a key of another type, also one the
// library cannot use) is refused with both fingerprints and the line of the
// file to remove. Hosts are recorded with their port.
namespace varnoke::remote {

// The known-hosts file in the data folder.
inline constexpr std::string_view kKnownHostsFileName = "known_hosts";

// Checks the host key that `session` was shown in its handshake with
// `host`:`port` against `known_hosts`; records it when the host is new. The
// error is the refusal.
Status verify_host_key(LIBSSH2_SESSION* session, const std::string& host, uint16_t port,
                       const std::filesystem::path& known_hosts);

// Why a handshake that failed in the key exchange failed, when the host has a
// key on record and now offers a key of a type the library cannot check (so
// the two sides found no host key algorithm in common): the changed-key
// refusal with both fingerprints. Nothing when that is not the case.
std::optional<std::string> unusable_changed_key(const std::string& host, uint16_t port,
                                                const std::filesystem::path& known_hosts);

}  // namespace varnoke::remote
