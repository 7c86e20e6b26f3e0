#pragma once

#include <cstdint>

#include "terminals/session_store.h"

namespace varnoke::terminals {

// A message to an SSH session's thread.
using SshCommand = TerminalCommand<uint32_t>;

// Session id -> the sending end of that SSH session's channel. Registered
// empty at start-up.
struct SshSessionStore : SessionStore<SshCommand> {};

}  // namespace varnoke::terminals
