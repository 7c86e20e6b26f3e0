#pragma once

// Watching a database server just spawned until it accepts connections.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/process.h"

namespace varnoke::db_servers {

// Watching a server just spawned until it accepts connections on
// 127.0.0.1:`port`: up to `attempts` rounds of a `pause` in which the server
// may end, then one connection attempt of at most `connect_timeout`.
struct StartWatch {
  int attempts = 0;
  std::chrono::milliseconds pause{0};
  std::chrono::milliseconds connect_timeout{0};
  // Told each round's number (from 1) before its connection attempt, and
  // after an attempt that was refused.
  std::function<void(int attempt)> probing;
  std::function<void(int attempt)> refused;
};
struct StartOutcome {
  enum class Kind {
    Accepting,  // the port answered while the server ran
    Ended,      // the server ended during its start
    Starting,   // still running, not answering yet, when the rounds ran out
  };
  Kind kind = Kind::Starting;
  int attempt = 0;              // the round that decided (Accepting, Ended)
  platform::ExitStatus status;  // how it ended (Ended)
};
StartOutcome watch_start(platform::Child& child, uint16_t port, const StartWatch& watch);

}  // namespace varnoke::db_servers
