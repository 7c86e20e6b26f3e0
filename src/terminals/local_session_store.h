#pragma once

#include <cstdint>
#include <string>

#include "terminals/session_store.h"

namespace varnoke::terminals {

// A message to a local session's input thread.
struct LocalTerminalCommand {
  enum class Kind { Data, Resize, Close };
  Kind kind = Kind::Close;
  std::string data;   // Data: what the user typed, written as its UTF-8 bytes
  uint16_t cols = 0;  // Resize
  uint16_t rows = 0;

  static LocalTerminalCommand close() { return {}; }
};

// Session id -> the sending end of that local session's channel. Registered
// empty at start-up.
struct LocalSessionStore : SessionStore<LocalTerminalCommand> {};

}  // namespace varnoke::terminals
