#pragma once

#include <cstdint>

#include "terminals/session_store.h"

namespace varnoke::terminals {

// A message to a local session's input thread.
using LocalTerminalCommand = TerminalCommand<uint16_t>;

// Session id -> the sending end of that local session's channel. Registered
// empty at start-up.
struct LocalSessionStore : SessionStore<LocalTerminalCommand> {};

}  // namespace varnoke::terminals
