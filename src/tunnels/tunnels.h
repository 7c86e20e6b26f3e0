#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "tunnels/tunnel_state.h"

// Public tunnels: a local site reachable under a temporary public address
// through a cloudflared quick tunnel. cloudflared runs from the install
// folder's binaries/cloudflared-win; it prints the address it was given on
// its error stream, which goes to a log file in the data folder's "tunnels"
// folder that a watcher thread per tunnel follows. A tunnel keeps running
// when the application exits; stopping every tunnel ends it at a later run.
namespace varnoke::tunnels {

inline constexpr const char* kTunnelStoppedText = "Đã tắt Tunnel";
inline constexpr const char* kTunnelTimeoutText =
    "Quá thời gian chờ (10s). Không lấy được link Public, vui lòng kiểm tra mạng!";

// Starts a tunnel from http://localhost:{port} with the Host header
// `local_host`, ending the host's previous tunnel first. Answers the public
// address once cloudflared prints it, within 10 seconds; otherwise (or when
// cloudflared ends first) cloudflared is ended, the host has no entry and the
// time-out text is answered.
Result<std::string> start_cloudflare_tunnel(base::Context& app, TunnelState& state,
                                            std::string local_host, uint16_t port);

// Ends the tunnel of `local_host`, or with no host every tunnel of the
// registry and every cloudflared started from the application's own folders
// (an earlier run's included). Always answers "Đã tắt Tunnel".
std::string stop_cloudflare_tunnel(std::optional<std::string> local_host, TunnelState& state);

// Host name → public address of every tunnel whose address is known.
Json get_active_tunnels(TunnelState& state);

}  // namespace varnoke::tunnels
