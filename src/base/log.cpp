/*
 * Writes diagnostic lines to standard output or standard error, as a process-wide atomic sink
 * says. Debug messages are first appended to a file under a local time stamp, then passed to the
 * same line writer.
 */
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace varnoke::log {
namespace {
std::atomic<Sink> g_sink{Sink::StandardOutput};
std::mutex g_mutex;

std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(text, n);
}
}  // namespace

void set_sink(Sink sink) {
  g_sink = sink;
}

void line(std::string_view text) {
  std::string whole(text);
  whole.push_back('\n');
  int fd = g_sink == Sink::StandardOutput ? STDOUT_FILENO : STDERR_FILENO;
  // Held over the whole loop: write() may take only part of the text, and another thread's line
  // could otherwise land between the parts.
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

void append_debug_log(const std::filesystem::path& file, std::string_view message) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (out) out << '[' << local_time_stamp() << "] " << message << '\n';
  }
  line("DEBUG: " + std::string(message));
}

}  // namespace varnoke::log
