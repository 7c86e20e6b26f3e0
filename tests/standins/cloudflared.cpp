// A stand-in for the tunnel client in tests. It writes lines shaped like the
// real client's log to standard error only (never to standard output), one
// flushed line at a time, decoy addresses included.
//
// Mode: the first word of the file `standin-mode` beside the program, else
// $VARNOKE_CLOUDFLARED_MODE, else "normal".
//   normal         banner with the public address on the 5th line, then a log
//                  line every second until killed (or until nobody reads)
//   exit-early     two log lines, exit 1
//   silent         prints nothing, stays alive until killed (or until nobody
//                  can read its error stream; at most 5 minutes)
//   two-urls       like normal, with a second banner and address after it
//   network-error  the failure of a machine without network: names the
//                  service endpoint https://api.<domain>/tunnel, exit 1
//   flood          like normal, but after the address 64 MiB of 4 KiB log
//                  lines without pause, then the record `flood-done-<pid>`
//                  beside the program and a line every second. Its standard
//                  error must be a file: while that holds 16 MiB or more, it
//                  waits for the file to be cut back (no test may fill the
//                  disk), so it finishes only when something cuts its log.
//
// Every start leaves a record `run-<pid>` beside the program: pid, mode, what
// standard input and output are, the address printed, and each argument.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "trycloudflare.com";

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// One log line on standard error; a failed write (nobody reads any more)
// ends the program, as it ends the real client.
void log_line(const std::string& level, const std::string& text) {
  std::string line = timestamp() + " " + level + " " + text + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(1);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string random_address(unsigned seed) {
  static const char* words[] = {"lucky",  "river", "stone",  "amber", "quiet", "maple",
                                "silver", "otter", "garden", "pilot", "cedar", "harbor",
                                "violet", "comet", "meadow", "falcon"};
  std::string label;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) label += '-';
    label += words[seed % 16];
    seed = seed / 16 + seed * 7 + 13;
  }
  return std::string("https://") + label + "." + kDomain;
}

void banner(const std::string& address) {
  const std::string border =
      "+-------------------------------------------------------------------------------------------"
      "-+";
  std::string row = "|  " + address;
  row.append(border.size() > row.size() + 1 ? border.size() - row.size() - 1 : 1, ' ');
  row += "|";
  log_line("INF", border);
  log_line("INF",
           "|  Your quick Tunnel has been created! Visit it at (it may take some time to be "
           "reachable):  |");
  log_line("INF", row);
  log_line("INF", border);
}

void disclaimer() {
  log_line("INF",
           "Thank you for trying Cloudflare Tunnel. Doing so, without a Cloudflare account, is a "
           "quick way to experiment and try it out. However, be aware that these account-less "
           "Tunnels have no uptime guarantee, are subject to the Cloudflare Online Services Terms "
           "of Use (https://www.cloudflare.com/website-terms/), and Cloudflare reserves the right "
           "to investigate your use of Tunnels for violations of such terms. If you intend to use "
           "Tunnels in production you should use a pre-created named tunnel by following: "
           "https://developers.cloudflare.com/cloudflare-one/connections/connect-apps");
  log_line("INF", std::string("Requesting new quick Tunnel on ") + kDomain + "...");
}

void run_log_forever() {
  log_line("INF", "Version 2024.6.1 (Checksum 0000000000000000)");
  log_line("INF", "Starting metrics server on 127.0.0.1:20241/metrics");
  for (int i = 0;; ++i) {
    log_line("INF", "Registered tunnel connection connIndex=" + std::to_string(i % 4) +
                        " ip=198.41.200.13 location=ams01 protocol=quic");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// The flood: see the mode list above.
void flood(const fs::path& dir) {
  constexpr off_t kHeld = off_t{16} << 20;
  constexpr size_t kTotal = size_t{64} << 20;
  const std::string text = "Flooding " + std::string(4000, 'x');
  size_t written = 0;
  while (written < kTotal) {
    struct stat st {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (::fstat(STDERR_FILENO, &st) == 0 && st.st_size >= kHeld) {
      if (std::chrono::steady_clock::now() > until) std::_Exit(2);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    log_line("DBG", text);
    written += text.size();
  }
  std::ofstream(dir / ("flood-done-" + std::to_string(::getpid()))) << written << "\n";
}

void stay_silent() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{STDERR_FILENO, 0, 0};
    if (::poll(&p, 1, 1000) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
  }
}

std::string fd_target(int fd) {
  std::error_code ec;
  auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? "closed" : target.string();
}

std::string first_word(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::path(argv[0]).parent_path();
  std::string mode = "normal";
  if (const char* m = std::getenv("VARNOKE_CLOUDFLARED_MODE"); m && *m) mode = m;
  if (std::ifstream f(dir / "standin-mode"); f) {
    std::stringstream s;
    s << f.rdbuf();
    if (auto w = first_word(s.str()); !w.empty()) mode = w;
  }

  const unsigned seed =
      static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
  const std::string address = random_address(seed);
  const std::string second = random_address(seed + 1);

  {
    const std::string name = "run-" + std::to_string(::getpid());
    std::ofstream rec(dir / (name + ".tmp"));
    rec << "pid=" << ::getpid() << "\nmode=" << mode << "\nstdin=" << fd_target(0)
        << "\nstdout=" << fd_target(1) << "\naddress=" << address << "\n";
    if (mode == "two-urls") rec << "second=" << second << "\n";
    for (int i = 1; i < argc; ++i) rec << "arg=" << argv[i] << "\n";
    rec.close();
    std::error_code ec;
    fs::rename(dir / (name + ".tmp"), dir / name, ec);
  }

  if (mode == "silent") {
    stay_silent();
    return 0;
  }
  if (mode == "exit-early") {
    log_line("INF", "Version 2024.6.1 (Checksum 0000000000000000)");
    log_line("ERR", "Incorrect Usage: unable to start the tunnel");
    return 1;
  }
  disclaimer();
  if (mode == "network-error") {
    log_line("ERR", std::string("failed to request quick Tunnel: Post \"https://api.") + kDomain +
                        "/tunnel\": dial tcp: lookup api." + kDomain + ": no such host");
    return 1;
  }
  banner(address);  // the address is on the 5th line
  if (mode == "two-urls") {
    log_line("INF", "Retrying quick Tunnel registration");
    banner(second);
  }
  if (mode == "flood") flood(dir);
  run_log_forever();
}
