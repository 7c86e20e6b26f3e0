#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnoke::tunnels {

// The handle of one cloudflared process (see tunnels.h).
class TunnelProcess;

// One running tunnel: cloudflared's process id, its public address (empty
// until the address is known) and the handle the process is ended through,
// so that a process id reused by the system is never hit.
struct TunnelInfo {
  uint32_t pid = 0;
  std::string url;
  std::shared_ptr<TunnelProcess> process;
};

// The registry of running tunnels, keyed by local host name. Registered empty
// at start-up; only the tunnel commands touch it. It also knows the install
// folder, under which stopping every tunnel looks for cloudflared processes
// of earlier runs.
struct TunnelState {
  TunnelState() = default;
  TunnelState(std::optional<std::filesystem::path> install,
              std::optional<std::filesystem::path> data)
      : install_dir(std::move(install)), data_dir(std::move(data)) {}

  const std::optional<std::filesystem::path> install_dir;
  const std::optional<std::filesystem::path> data_dir;
  std::mutex mutex;
  std::map<std::string, TunnelInfo> tunnels;
};

}  // namespace varnoke::tunnels
