#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

namespace varnoke::log {
namespace {
std::atomic<Sink> g_sink{Sink::StandardOutput};
std::mutex g_mutex;
}  // namespace

void set_sink(Sink sink) {
  g_sink = sink;
}

void line(std::string_view text) {
  std::string whole(text);
  whole.push_back('\n');
  int fd = g_sink == Sink::StandardOutput ? STDOUT_FILENO : STDERR_FILENO;
  std::lock_guard lock(g_mutex);
  const char* data = whole.data();
  size_t left = whole.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace varnoke::log
