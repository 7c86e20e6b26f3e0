#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The program's HTTP client: one GET, redirects followed hop by hop (at most
// 10) with every address checked before it is fetched; 10 s to connect, and
// a transfer that stalls for 30 s ends. The archives of the update service
// are fetched whole into memory, only from https:// addresses or plain
// http:// on the loopback host, redirects under the same rule.
namespace varnoke::installer {

// The most a response body may hold; a larger one is refused before it
// fills the memory.
inline constexpr uint64_t kMaxBodyBytes = uint64_t(2) << 30;

// How far a transfer is: bytes received, and the whole size when the server
// announced it. Called from the fetching thread, at most a few times a second.
using ProgressFn = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

struct FetchFailure {
  enum class Kind {
    Connect,  // no response head: refused address, DNS, TCP, TLS, …
    Status,   // a response head with a status outside 200 to 299
    Body,     // a success head, then the body could not be read whole
  };
  Kind kind = Kind::Connect;
  std::string text;    // the client's error text (Connect, Body)
  std::string status;  // "404 Not Found" (Status)
};

struct FetchResult {
  std::optional<std::string> body;
  FetchFailure failure;
};

// One GET as the callers shape it.
struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  // Whether an address may be fetched; asked of the first one and of every
  // redirect's. Its error is the answer.
  std::function<Status(const std::string& url)> check_address;
  // A redirect from https:// to any other scheme is refused.
  bool keep_https = false;
  // The most body bytes taken; more ends the transfer.
  uint64_t max_body = kMaxBodyBytes;
  // A Content-Length over `max_body` already ends the transfer at the head.
  bool refuse_announced_oversize = false;
  // When set, a 2xx body goes here chunk by chunk instead of into the
  // reply's `body`: first `begin` with the announced Content-Length (once,
  // before the first chunk; never for an empty body), then `chunk` for each
  // piece.
  std::function<void(std::optional<uint64_t> length)> begin;
  std::function<void(std::string_view bytes)> chunk;
  // Told how far a 2xx body is, at most five times a second.
  ProgressFn progress;
};

struct HttpReply {
  enum class Kind {
    Answered,  // a final response head: a non-2xx status, or a 2xx with its whole body
    Connect,   // no response to use: refused address, DNS, TCP, TLS, redirects, …
    Body,      // a 2xx head, then the body could not be read whole
  };
  Kind kind = Kind::Connect;
  long status = 0;
  std::string body;        // a 2xx body no sink took
  std::string error;       // the client's text (Connect, Body but too large)
  bool too_large = false;  // (Body) the body passed `max_body`
};

HttpReply http_get(const HttpRequest& request);

// GETs `url`; the body, or how it failed.
FetchResult http_fetch(const std::string& url, const ProgressFn& progress,
                       uint64_t max_body = kMaxBodyBytes);

// Appends `bytes` to a body being received. Its room grows with what has
// arrived (at most twice that), never ahead on the `announced` length alone,
// which only keeps the last step from overshooting.
void append_body(std::string& body, std::string_view bytes, std::optional<uint64_t> announced);

// Whether `url` may be fetched: https anywhere, http on the loopback host.
// The reason when not.
Status check_fetch_address(const std::string& url);

// "404 Not Found": the status and its standard reason phrase (the number
// alone for a status without one).
std::string status_with_reason(long status);

}  // namespace varnoke::installer
