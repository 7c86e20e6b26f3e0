#pragma once

// What the benchmark programs share: timing, medians, and giving up with a
// message after stopping what the run started.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace varnoke::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Stops the servers of the run; set once they can exist.
inline std::function<void()>& cleanup() {
  static std::function<void()> fn;
  return fn;
}

// Prints "<program>: <why>", runs the clean-up and exits with 1.
[[noreturn]] inline void fail(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  if (cleanup()) cleanup()();
  std::exit(1);
}

}  // namespace varnoke::bench
