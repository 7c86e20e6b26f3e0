#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace varnoke::services {

// One running tunnel: cloudflared's process id and its public address (empty
// until the address is known).
struct TunnelInfo {
  uint32_t pid = 0;
  std::string url;
};

// The registry of running tunnels, keyed by local host name. Registered empty
// at start-up; only the tunnel commands touch it.
struct TunnelState {
  std::mutex mutex;
  std::map<std::string, TunnelInfo> tunnels;
};

}  // namespace varnoke::services
