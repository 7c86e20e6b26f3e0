#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// One GET of a whole response body into memory, for the archives of the
// update service. Only https:// addresses are fetched, and plain http://
// only on the loopback host; redirects are followed under the same rule.
// Connecting may take 10 s, and a transfer that stalls for 30 s ends.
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

// GETs `url`; the body, or how it failed.
FetchResult http_fetch(const std::string& url, const ProgressFn& progress,
                       uint64_t max_body = kMaxBodyBytes);

// Whether `url` may be fetched: https anywhere, http on the loopback host.
// The reason when not.
Status check_fetch_address(const std::string& url);

// "404 Not Found": the status and its standard reason phrase (the number
// alone for a status without one).
std::string status_with_reason(long status);

}  // namespace varnoke::installer
