// SFTP and FTP over a link to a server far away: upload_file and
// download_file of one file through varnoke-invoke and a delaying TCP proxy
// (link_proxy.h) to OpenSSH's sshd and to vsftpd on loopback, beside
// OpenSSH's own `sftp -b` and curl moving the same file through the same
// proxy to the same servers, taking turns, each starting with the disk
// caught up. The links: 20 ms and 80 ms round trips, and an 80 ms one of
// 100 Mbit/s shared by every connection each way. The ratios are the other
// client's median time over ours (1.0: as fast; the aim is at least 1.0).
// First, what the proxy passes on one connection, which must be far above
// what the transfers reach (at 80 ms one connection may hold only so much
// on the link each way, as a TCP window would: LinkProxy::kMostInFlight).
//
//   bench_link [megabytes] [runs] [sftp|ftp]     (defaults 200, 3 and both)
//
// Ports: sshd 22163, vsftpd 22170 with passive ports 22180-22199, all of
// them passed by the proxy from 127.0.0.2 at the same ports; its own check
// at 127.0.0.2:22164.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "link_proxy.h"
#include "platform/process.h"

namespace fs = std::filesystem;
namespace base = varnoke::base;
using namespace std::chrono_literals;
using varnoke::bench::Clock;
using varnoke::bench::LinkProxy;
using varnoke::bench::LinkShape;
using varnoke::bench::median;
using varnoke::bench::seconds_of;
using varnoke::test::Json;

namespace {

constexpr uint16_t kSshPort = 22163;
constexpr uint16_t kCheckPort = 22164;
constexpr uint16_t kFtpPort = 22170;
constexpr uint16_t kFtpPassivePorts = 22180;  // to 22199
const char* const kFar = "127.0.0.2";
const char* const kProgram = "bench_link";

struct NamedShape {
  const char* name;
  LinkShape shape;
};
const NamedShape kShapes[] = {
    {"20 ms", {20ms, 0}},
    {"80 ms", {80ms, 0}},
    {"80 ms, 100 Mbit/s shared", {80ms, 100}},
};

// --- The proxy's own check -------------------------------------------------

base::UniqueFd tcp_socket() {
  return base::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

sockaddr_in address_of(const char* host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &a.sin_addr);
  return a;
}

bool send_bytes(int fd, size_t bytes) {
  const std::vector<char> piece(1024 * 1024, 'x');
  while (bytes > 0) {
    const ssize_t n = ::send(fd, piece.data(), std::min(bytes, piece.size()), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

size_t receive_all(int fd) {
  std::vector<char> piece(1024 * 1024);
  size_t total = 0;
  for (ssize_t n; (n = ::recv(fd, piece.data(), piece.size(), 0)) > 0;) {
    total += static_cast<size_t>(n);
  }
  return total;
}

struct Throughput {
  double up = 0, down = 0;  // MB/s
};

// What the proxy passes on one connection with `shape`, each way, moving
// `megabytes` to a server of this program and back from it.
Throughput proxy_throughput(const LinkShape& shape, size_t megabytes) {
  const size_t bytes = megabytes * 1024 * 1024;
  base::UniqueFd listener = tcp_socket();
  sockaddr_in a = address_of("127.0.0.1", 0);
  socklen_t length = sizeof a;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), length) != 0 ||
      ::listen(listener.get(), 4) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    varnoke::bench::fail(kProgram, "cannot listen for the proxy's check");
  }
  LinkProxy proxy(kFar, {{kCheckPort, ntohs(a.sin_port)}});
  if (!proxy.error().empty()) varnoke::bench::fail(kProgram, proxy.error());
  proxy.set_shape(shape);
  std::jthread server([&] {
    base::UniqueFd in(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    receive_all(in.get());
    in.reset();
    base::UniqueFd out(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    send_bytes(out.get(), bytes);
  });
  const sockaddr_in far = address_of(kFar, kCheckPort);
  auto connected = [&] {
    base::UniqueFd fd = tcp_socket();
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&far), sizeof far) != 0) {
      varnoke::bench::fail(kProgram, "cannot connect to the proxy");
    }
    return fd;
  };
  const double mb = static_cast<double>(megabytes);
  Throughput result;
  {
    base::UniqueFd up = connected();
    const auto start = Clock::now();
    if (!send_bytes(up.get(), bytes)) varnoke::bench::fail(kProgram, "the proxy's check failed");
    ::shutdown(up.get(), SHUT_WR);
    receive_all(up.get());  // the server's end: everything has arrived
    result.up = mb / (varnoke::bench::ms_since(start) / 1000);
  }
  base::UniqueFd down = connected();
  const auto start = Clock::now();
  if (receive_all(down.get()) != bytes) varnoke::bench::fail(kProgram, "the proxy's check failed");
  result.down = mb / (varnoke::bench::ms_since(start) / 1000);
  return result;
}

// --- The transfers ----------------------------------------------------------

void run_tool(const varnoke::bench::SshBench& bench, const std::string& program,
              const std::vector<std::string>& args) {
  auto done = varnoke::platform::run(varnoke::platform::Command{program, args},
                                     {.timeout = std::chrono::minutes(30)});
  if (!done || !done->success()) {
    bench.fail(program + " failed: " + (done ? done->err : done.error()));
  }
}

// curl's address of a file of the FTP server, by its full path.
std::string ftp_url(const fs::path& path) {
  return "ftp://" + std::string(kFar) + ":" + std::to_string(kFtpPort) + "/%2F" +
         path.string().substr(1);
}

// The times of one shape, in seconds: ours and theirs, up and down.
struct Times {
  std::vector<double> ours_up, theirs_up, ours_down, theirs_down;
};

struct Protocol {
  const char* name;   // "SFTP", "FTP"
  const char* other;  // the other client
  std::string id;     // our vault record through the proxy
  std::string remote, remote_theirs;
  std::function<void(const fs::path& local, const std::string& remote)> put;
  std::function<void(const std::string& remote, const fs::path& local)> get;
};

void one_run(varnoke::bench::SshBench& bench, const Protocol& p, const fs::path& local,
             Times& times) {
  const auto long_wait = std::chrono::minutes(30);
  const fs::path back = bench.work("ours-back.bin"), back_theirs = bench.work("theirs-back.bin");
  times.ours_up.push_back(seconds_of([&] {
    bench.expect_ok(
        bench.runner().call(
            "upload_file",
            {{"serverId", p.id}, {"localPath", local.string()}, {"remotePath", p.remote}},
            long_wait),
        "upload_file");
  }));
  times.theirs_up.push_back(seconds_of([&] { p.put(local, p.remote_theirs); }));
  times.ours_down.push_back(seconds_of([&] {
    bench.expect_ok(
        bench.runner().call(
            "download_file",
            {{"serverId", p.id}, {"remotePath", p.remote}, {"localPath", back.string()}},
            long_wait),
        "download_file");
  }));
  times.theirs_down.push_back(seconds_of([&] { p.get(p.remote_theirs, back_theirs); }));
  if (!varnoke::bench::same_contents(back, local) ||
      fs::file_size(back_theirs) != fs::file_size(local)) {
    bench.fail(std::string(p.name) + ": a file came back different");
  }
}

// Prints the ratios of one shape and answers the fastest transfer's MB/s.
double print_ratios(const Protocol& p, const char* shape, size_t megabytes, const Times& t) {
  double fastest = 0;
  const double mb = static_cast<double>(megabytes);
  auto line = [&](const char* way, const std::vector<double>& ours,
                  const std::vector<double>& theirs) {
    const double us = median(ours), them = median(theirs);
    fastest = std::max({fastest, mb / us, mb / them});
    std::printf(
        "  %-4s %-26s %-9s ours %6.2f s (%5.1f MB/s), %-7s %6.2f s (%5.1f MB/s), "
        "ratio %.2f (aim >= 1.00)\n",
        p.name, shape, way, us, mb / us, p.other, them, mb / them, them / us);
  };
  line("upload:", t.ours_up, t.theirs_up);
  line("download:", t.ours_down, t.theirs_down);
  std::fflush(stdout);
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  if (megabytes < 1 || runs < 1 || (only != "" && only != "sftp" && only != "ftp")) {
    varnoke::bench::fail(kProgram, "usage: bench_link [megabytes] [runs] [sftp|ftp]");
  }
  const Throughput at_zero = proxy_throughput({}, 1024);
  const Throughput at_80 = proxy_throughput({80ms, 0}, 400);
  std::printf("SFTP and FTP of %zu MB over an emulated link (medians of %d runs, taking turns)\n",
              megabytes, runs);
  std::printf(
      "  the proxy on one connection: %.0f MB/s up, %.0f MB/s down at 0 ms; "
      "%.0f MB/s up, %.0f MB/s down at 80 ms\n",
      at_zero.up, at_zero.down, at_80.up, at_80.down);
  std::fflush(stdout);

  varnoke::bench::SshBench bench(kProgram, kSshPort, "sftp");
  varnoke::test::FtpServer ftpd(kFtpPort, kFtpPassivePorts);
  std::vector<LinkProxy::Route> routes{{kSshPort, kSshPort}, {kFtpPort, kFtpPort}};
  for (uint16_t port = kFtpPassivePorts; port < kFtpPassivePorts + 20; ++port) {
    routes.push_back({port, port});
  }
  LinkProxy proxy(kFar, routes);
  if (!proxy.error().empty()) bench.fail(proxy.error());
  const fs::path local = bench.work("local.bin");
  if (!varnoke::bench::write_random_file(local, megabytes)) {
    bench.fail("cannot write " + local.string());
  }

  std::vector<Protocol> protocols;
  if (only != "ftp") {
    const fs::path files = bench.server().files();
    protocols.push_back(
        Protocol{"SFTP", "sftp -b",
                 bench.add_server({{"id", ""},
                                   {"name", "far"},
                                   {"host", kFar},
                                   {"port", kSshPort},
                                   {"protocol", "sftp"},
                                   {"username", bench.server().user()},
                                   {"password", nullptr},
                                   {"ssh_key", bench.server().private_key()}}),
                 (files / "ours.bin").string(), (files / "theirs.bin").string(),
                 [&](const fs::path& from, const std::string& to) {
                   bench.run_sftp("put " + from.string() + " " + to + "\n", kFar, kSshPort);
                 },
                 [&](const std::string& from, const fs::path& to) {
                   bench.run_sftp("get " + from + " " + to.string() + "\n", kFar, kSshPort);
                 }});
    bench.list_files(protocols.back().id);  // the host key is recorded outside the timing
  }
  if (only != "sftp") {
    protocols.push_back(
        Protocol{"FTP", "curl",
                 bench.add_server({{"id", ""},
                                   {"name", "far ftp"},
                                   {"host", kFar},
                                   {"port", kFtpPort},
                                   {"protocol", "ftp"},
                                   {"username", "anonymous"},
                                   {"password", "bench@example.com"},
                                   {"ssh_key", nullptr}}),
                 (ftpd.files() / "ours.bin").string(), (ftpd.files() / "theirs.bin").string(),
                 [&](const fs::path& from, const std::string& to) {
                   run_tool(bench, "/usr/bin/curl",
                            {"-sS", "--ftp-method", "nocwd", "-T", from.string(), ftp_url(to)});
                 },
                 [&](const std::string& from, const fs::path& to) {
                   run_tool(bench, "/usr/bin/curl",
                            {"-sS", "--ftp-method", "nocwd", "-o", to.string(), ftp_url(from)});
                 }});
  }

  double fastest = 0, fastest_at_80 = 0;
  for (const NamedShape& shape : kShapes) {
    proxy.set_shape(shape.shape);
    for (const Protocol& p : protocols) {
      Times times;
      for (int run = 0; run < runs; ++run) one_run(bench, p, local, times);
      const double mb_s = print_ratios(p, shape.name, megabytes, times);
      fastest = std::max(fastest, mb_s);
      if (shape.shape.round_trip == 80ms) fastest_at_80 = std::max(fastest_at_80, mb_s);
    }
  }
  std::printf(
      "  the proxy passes %.0fx the fastest transfer (%.0f MB/s) at 0 ms; at 80 ms, where one "
      "connection holds at most %zu MB on the link each way as a TCP window would, %.1fx the "
      "fastest there (%.0f MB/s)\n",
      std::min(at_zero.up, at_zero.down) / fastest, fastest,
      LinkProxy::kMostInFlight / (1024 * 1024), std::min(at_80.up, at_80.down) / fastest_at_80,
      fastest_at_80);
  return 0;
}
