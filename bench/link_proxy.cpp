#include "link_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>

namespace varnoke::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The most read from a socket at once: one piece on the link.
constexpr size_t kPiece = 64 * 1024;

struct Piece {
  Clock::time_point due;  // when it arrives at the far end
  std::string bytes;      // empty: the end of the stream
  size_t sent = 0;
};

// The link one way: when it has sent what it was given (bandwidth shared by
// every connection).
struct Wire {
  Clock::time_point free_at{};
};

// One way of a connection: what was read from `from` and is on the link to
// `to`.
struct Way {
  int from = -1;
  int to = -1;
  Wire* wire = nullptr;
  std::deque<Piece> pieces;
  size_t held = 0;       // bytes on the link
  bool ended = false;    // the end of the stream was read
  bool closed = false;   // and passed on
  bool blocked = false;  // `to` took no more: wait until it is writable
};

struct Connection {
  base::UniqueFd client, server;
  Way up, down;
  bool broken = false;  // a failure on either side: both are closed at once
  bool done() const { return broken || (up.closed && down.closed); }
};

void set_options(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in address_of(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

base::UniqueFd listen_at(const std::string& address, uint16_t port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = address_of(address, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd.get(), 64) != 0) {
    return {};
  }
  return fd;
}

base::UniqueFd connect_to(uint16_t port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in a = address_of("127.0.0.1", port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return {};
  set_options(fd.get());
  return fd;
}

// When `bytes` read now arrive at the far end.
Clock::time_point arrival(size_t bytes, Wire& wire, const LinkShape& shape, Clock::time_point now) {
  Clock::time_point leaves = now;
  if (shape.megabits_per_second > 0) {
    const std::chrono::duration<double> takes(static_cast<double>(bytes) * 8 /
                                              (shape.megabits_per_second * 1e6));
    wire.free_at = std::max(wire.free_at, now) + std::chrono::duration_cast<Clock::duration>(takes);
    leaves = wire.free_at;
  }
  return leaves + shape.round_trip / 2;
}

// Puts what `way.from` has onto the link, up to what one connection may
// have on it; false on a failure.
bool take_in(Way& way, const LinkShape& shape, Clock::time_point now) {
  char buffer[kPiece];
  while (!way.ended && way.held < LinkProxy::kMostInFlight) {
    const size_t room = std::min(kPiece, LinkProxy::kMostInFlight - way.held);
    const ssize_t n = ::recv(way.from, buffer, room, 0);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) way.ended = true;
    const auto due = arrival(static_cast<size_t>(n), *way.wire, shape, now);
    way.pieces.push_back(Piece{due, std::string(buffer, static_cast<size_t>(n))});
    way.held += static_cast<size_t>(n);
  }
  return true;
}

// Writes what has arrived at the far end; false on a failure.
bool pass_on(Way& way, Clock::time_point now) {
  while (!way.pieces.empty() && way.pieces.front().due <= now) {
    Piece& piece = way.pieces.front();
    if (piece.bytes.empty()) {
      ::shutdown(way.to, SHUT_WR);
      way.closed = true;
      way.pieces.pop_front();
      continue;
    }
    const ssize_t n = ::send(way.to, piece.bytes.data() + piece.sent,
                             piece.bytes.size() - piece.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) return false;
      way.blocked = errno == EAGAIN;
      return true;
    }
    piece.sent += static_cast<size_t>(n);
    if (piece.sent == piece.bytes.size()) {
      way.held -= piece.bytes.size();
      way.pieces.pop_front();
    }
  }
  return true;
}

// The events to wait for on `fd`, which one way reads and the other writes.
short events_of(const Way& reading, const Way& writing) {
  short events = 0;
  if (!reading.ended && reading.held < LinkProxy::kMostInFlight) events |= POLLIN;
  if (writing.blocked) events |= POLLOUT;
  return events;
}

timespec until(Clock::time_point next, Clock::time_point now) {
  const auto wait = std::max(Clock::duration::zero(), next - now);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

LinkProxy::LinkProxy(const std::string& listen_address, const std::vector<Route>& routes) {
  for (const Route& route : routes) {
    base::UniqueFd fd = listen_at(listen_address, route.listen_port);
    if (!fd) {
      error_ = "cannot listen at " + listen_address + ":" + std::to_string(route.listen_port) +
               ": " + std::strerror(errno);
      return;
    }
    listeners_.push_back(Listener{std::move(fd), route.target_port});
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  wake_read_.reset(ends[0]);
  wake_write_.reset(ends[1]);
  thread_ = std::thread([this] { run(); });
}

LinkProxy::~LinkProxy() {
  if (!thread_.joinable()) return;
  wake_write_.reset();  // the loop sees the pipe's end and stops
  thread_.join();
}

void LinkProxy::set_shape(const LinkShape& shape) {
  std::lock_guard lock(mutex_);
  shape_ = shape;
}

void LinkProxy::run() {
  std::list<Connection> connections;
  Wire up_wire, down_wire;
  std::vector<pollfd> fds;
  std::vector<Connection*> polled;
  for (;;) {
    LinkShape shape;
    {
      std::lock_guard lock(mutex_);
      shape = shape_;
    }
    Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (Connection& c : connections) {
      for (Way* way : {&c.up, &c.down}) {
        if (!way->blocked && !pass_on(*way, now)) c.broken = true;
        if (!way->pieces.empty() && !way->blocked) next = std::min(next, way->pieces.front().due);
      }
    }
    connections.remove_if([](const Connection& c) { return c.done(); });

    fds.assign(1, pollfd{wake_read_.get(), POLLIN, 0});
    for (const Listener& l : listeners_) fds.push_back(pollfd{l.fd.get(), POLLIN, 0});
    polled.clear();
    for (Connection& c : connections) {
      fds.push_back(pollfd{c.client.get(), events_of(c.up, c.down), 0});
      fds.push_back(pollfd{c.server.get(), events_of(c.down, c.up), 0});
      polled.push_back(&c);
    }
    const timespec wait = until(next, now);
    const int ready = ::ppoll(fds.data(), fds.size(),
                              next == Clock::time_point::max() ? nullptr : &wait, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    if (fds[0].revents != 0) return;  // the proxy is going
    now = Clock::now();
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection& c = *polled[i];
      const pollfd& client = fds[1 + listeners_.size() + 2 * i];
      const pollfd& server = fds[2 + listeners_.size() + 2 * i];
      if ((client.revents & POLLOUT) != 0) c.down.blocked = false;
      if ((server.revents & POLLOUT) != 0) c.up.blocked = false;
      if ((client.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !take_in(c.up, shape, now))
        c.broken = true;
      if ((server.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !take_in(c.down, shape, now))
        c.broken = true;
    }
    for (size_t i = 0; i < listeners_.size(); ++i) {
      if (fds[1 + i].revents == 0) continue;
      base::UniqueFd client(::accept4(listeners_[i].fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      base::UniqueFd server = connect_to(listeners_[i].target_port);
      if (!server) continue;  // the client sees its connection closed
      set_options(client.get());
      Connection& c = connections.emplace_back();
      c.client = std::move(client);
      c.server = std::move(server);
      c.up = Way{.from = c.client.get(), .to = c.server.get(), .wire = &up_wire};
      c.down = Way{.from = c.server.get(), .to = c.client.get(), .wire = &down_wire};
    }
  }
}

}  // namespace varnoke::bench
