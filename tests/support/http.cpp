/*
 * A small blocking HTTP client over plain sockets, for servers on the loopback address.
 * http_request opens a new connection, sends the request, collects bytes until the server closes,
 * and lets parse() split them into status, headers and body. http_get_when_up repeats such
 * requests while a server starts. An empty optional means that no usable answer came; an error
 * status such as 404 is still an answer.
 */
#include "support/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace varnoke::test {
namespace {

// Closes the descriptor on each of the early returns in http_request. Not copyable, since two
// owners would close the same descriptor twice.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<HttpResponse> parse(const std::string& raw) {
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.rfind("HTTP/", 0) != 0) return std::nullopt;
  HttpResponse response;
  size_t space = raw.find(' ');
  // atoi stops at the first non-digit: "HTTP/1.0 404 Not Found" gives 404.
  response.status = std::atoi(raw.c_str() + space + 1);
  size_t line = raw.find("\r\n") + 2;
  // head_end is the line end of the last header, so the search for a line end inside the loop
  // always succeeds. With no headers, line already lies beyond head_end and the loop is skipped.
  while (line < head_end) {
    size_t end = raw.find("\r\n", line);
    std::string header = raw.substr(line, end - line);
    size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      size_t value = header.find_first_not_of(' ', colon + 1);
      // A header sent twice keeps its last value.
      response.headers[name] = value == std::string::npos ? "" : header.substr(value);
    }
    line = end + 2;
  }
  response.body = raw.substr(head_end + 4);
  return response;
}

}  // namespace

std::optional<HttpResponse> http_request(uint16_t port, const std::string& method,
                                         const std::string& path, const std::string& host,
                                         const std::string& body,
                                         std::chrono::milliseconds timeout) {
  Socket s;
  if (s.get() < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::nullopt;
  }
  std::string request =
      method + " " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n";
  // A POST without a body still announces a length of 0.
  if (!body.empty() || method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(s.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative value from poll, which would wait without limit.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{s.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[8192];
    ssize_t n = ::recv(s.get(), buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    // The close of the connection marks the end of the answer, which is why the request asks for
    // Connection: close.
    if (n == 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  return parse(raw);
}

std::optional<HttpResponse> http_get_when_up(uint16_t port, const std::string& path,
                                             const std::string& host,
                                             std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (auto response = http_get(port, path, host)) return response;
    // Checked after a try, so one request is made even with no patience at all, and a slow last
    // one may run past the deadline.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace varnoke::test
