#pragma once

// A link to a server far away, emulated on loopback: a TCP proxy that holds
// every byte for half the round trip each way, and may pass the bytes of
// all its connections through one shared bandwidth, each way on its own,
// like one real link. No root and no kernel module: the proxy is a thread
// of the benchmark.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace varnoke::bench {

struct LinkShape {
  std::chrono::microseconds round_trip{0};
  // Shared by all the connections, each way on its own; 0: no limit.
  double megabits_per_second = 0;
};

class LinkProxy {
 public:
  // Connections to `listen_address` (a loopback address) at `listen_port`
  // are passed to 127.0.0.1 at `target_port`.
  struct Route {
    uint16_t listen_port;
    uint16_t target_port;
  };
  // The most bytes one connection has on the link one way: a sender with
  // more to send waits, as it would for a TCP window. Far above what an SSH
  // channel's window keeps in flight.
  static constexpr size_t kMostInFlight = 4 * 1024 * 1024;

  // Listens at once; `error()` tells what failed.
  LinkProxy(const std::string& listen_address, const std::vector<Route>& routes);
  ~LinkProxy();
  LinkProxy(const LinkProxy&) = delete;
  LinkProxy& operator=(const LinkProxy&) = delete;

  // Empty when every route listens.
  const std::string& error() const { return error_; }
  // The shape of the link from now on (connections made before keep theirs
  // only for the bytes already on it).
  void set_shape(const LinkShape& shape);

 private:
  struct Listener {
    base::UniqueFd fd;
    uint16_t target_port;
  };
  void run();

  std::vector<Listener> listeners_;
  std::string error_;
  base::UniqueFd wake_read_, wake_write_;
  std::mutex mutex_;
  LinkShape shape_;
  std::thread thread_;
};

}  // namespace varnoke::bench
