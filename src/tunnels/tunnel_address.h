#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varnoke::tunnels {

// The quick-tunnel domain under which the tunnel service hands out public
// addresses.
inline constexpr std::string_view kQuickTunnelDomain = "trycloudflare.com";

// Finds the public address in one line of cloudflared's log output:
// "https://", one host label and the quick-tunnel domain, where the label is
// not "api" (the service's own endpoint, which cloudflared names in its error
// line when it cannot reach the network) and the domain ends the address
// (no further host, port, path or query follows).
class TunnelAddressMatcher {
 public:
  static Result<TunnelAddressMatcher> compile(std::string_view domain = kQuickTunnelDomain);

  // The first public address in `line` (scheme, label and domain, nothing
  // after), or nothing.
  std::optional<std::string> find(std::string_view line) const;

 private:
  struct Code;
  explicit TunnelAddressMatcher(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace varnoke::tunnels
