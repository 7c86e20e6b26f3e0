#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

// The host key an SSH server offers, fetched without logging in, the way a
// key scanner does: the two sides' algorithm lists, then a key exchange that
// goes only as far as the server's reply, which carries its host key. For a
// server whose key type the SSH library cannot check (its handshake then
// fails before any key is seen), so that a changed key can still be shown
// for what it is.
namespace varnoke::remote {

// The host key blob (SSH wire form) that `host`:`port` offers. Needs a
// server that offers a curve25519 key exchange; the error says what failed.
Result<std::string> fetch_offered_host_key(const std::string& host, uint16_t port);

}  // namespace varnoke::remote
