#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace varnoke::test {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// One HTTP/1.0 request to 127.0.0.1:`port` (Host header `host`). Nothing when
// no connection can be made or no complete answer arrives within `timeout`.
std::optional<HttpResponse> http_request(
    uint16_t port, const std::string& method, const std::string& path,
    const std::string& host = "localhost", const std::string& body = "",
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

inline std::optional<HttpResponse> http_get(uint16_t port, const std::string& path,
                                            const std::string& host = "localhost") {
  return http_request(port, "GET", path, host);
}

// Repeats GET until a server answers, at most `patience` long (for servers
// that are still starting). Nothing when none answered.
std::optional<HttpResponse> http_get_when_up(
    uint16_t port, const std::string& path, const std::string& host = "localhost",
    std::chrono::milliseconds patience = std::chrono::seconds(30));

}  // namespace varnoke::test
