#pragma once

#include <cstdint>
#include <string>

#include "terminals/session_store.h"

namespace varnoke::terminals {

// A message to an SSH session's thread.
struct SshCommand {
  enum class Kind { Data, Resize, Close };
  Kind kind = Kind::Close;
  std::string data;   // Data: what the user typed, sent as its UTF-8 bytes
  uint32_t cols = 0;  // Resize
  uint32_t rows = 0;

  static SshCommand close() { return {}; }
};

// Session id -> the sending end of that SSH session's channel. Registered
// empty at start-up.
struct SshSessionStore : SessionStore<SshCommand> {};

}  // namespace varnoke::terminals
