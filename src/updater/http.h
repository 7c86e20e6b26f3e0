#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// The update service's transport: one GET, https:// only (plain http:// only
// to the loopback host), redirects followed hop by hop under the same rule
// and never from https down to http, at most 10 of them; 10 s to connect,
// and a transfer that stalls for 30 s ends.
namespace varnoke::updater {

struct Response {
  long status = 0;
  std::string body;  // empty unless the status is 2xx and no sink took the body
};

struct Request {
  std::string url;
  std::string accept;  // the Accept header
  // The most body bytes taken; more ends the transfer with an error.
  uint64_t max_body = uint64_t(1) << 20;
  // When set, a 2xx body goes here chunk by chunk instead of into `body`:
  // first `begin` with the announced Content-Length (once, before the first
  // chunk; never for an empty body), then `chunk` for each piece.
  std::function<void(std::optional<uint64_t> length)> begin;
  std::function<void(std::string_view bytes)> chunk;
};

// Performs the request. A response whose status is outside 200 to 299 is
// answered too (with an empty body); an error is the client's own text (no
// connection, TLS, refused address, too many redirects, a body cut short).
Result<Response> http_get(const Request& request);

// The User-Agent of the updater's requests.
std::string user_agent();

}  // namespace varnoke::updater
