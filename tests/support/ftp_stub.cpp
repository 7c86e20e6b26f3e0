/*
 * Runs a scripted FTP server on one background thread. The constructor opens a loopback listener
 * and a stop pipe, then starts run(), which accepts a client and hands it to serve() until that
 * connection ends. serve() cuts the control stream into command lines and answers them from
 * script_; PASV opens a second listener that the next LIST, RETR or STOR uses for its data. The
 * waits in the loops and helpers also watch the stop pipe, so the destructor can end the thread in
 * the middle of a transfer. The test and the thread share stored_, guarded by mutex_.
 */
#include "support/ftp_stub.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace varnoke::test {
namespace {

// Waits until `fd` can be read; false when `stop` can first, or after 30 s.
bool readable(int fd, int stop) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  // A closed peer also sets revents, so it counts as readable and the following recv reports the
  // end. When both descriptors are ready, stop wins.
  return ::poll(fds, 2, 30000) > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take just a part, hence the loop. MSG_NOSIGNAL makes a vanished client an error
    // return instead of a SIGPIPE that would kill the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sends `bytes` over and over until the peer stops taking them (or closes),
// or `stop` can be read.
void send_without_end(int fd, int stop, std::string bytes) {
  while (bytes.size() < 64 * 1024) bytes += bytes.empty() ? std::string(1, '\0') : bytes;
  // The block above grows by doubling, so it holds whole copies of the file: 3 bytes become 98304.
  size_t at = 0;
  for (;;) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    // Compared for equality, so an error or hang-up flag next to POLLOUT ends the sending too.
    if (::poll(fds, 2, 30000) <= 0 || fds[1].revents != 0 || fds[0].revents != POLLOUT) return;
    // Without MSG_DONTWAIT, a send larger than the free buffer space would block and no longer
    // notice stop.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    // Keeps the place inside the block after a partial send, and wraps to 0 at its end, so the
    // client sees an unbroken repetition.
    at = (at + static_cast<size_t>(n)) % bytes.size();
  }
}

// A multi-line reply of `code` that never ends: one more line every 50 ms,
// until the peer has gone or `stop` can be read.
void reply_without_end(int fd, int stop, const std::string& code) {
  pollfd stopping{stop, POLLIN, 0};
  for (int line = 0; send_all(fd, code + "-line " + std::to_string(line) + "\r\n"); ++line) {
    // This poll is also the 50 ms timer: 0 means the time passed quietly.
    if (::poll(&stopping, 1, 50) != 0) return;
  }
}

}  // namespace

// A socket listening on a free loopback port, and that port.
base::UniqueFd listen_on_loopback(uint16_t* port, int backlog) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0 here, which lets the kernel choose a free port; getsockname then reads
  // back which one.
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

FtpStub::FtpStub(Script script) : script_(std::move(script)) {
  listener_ = listen_on_loopback(&port_);
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  stop_read_.reset(ends[0]);
  stop_write_.reset(ends[1]);
  // Started last, because run() uses the listener and the pipe at once. Clients may connect before
  // the thread accepts: the backlog holds them.
  thread_ = std::thread([this] { run(); });
}

FtpStub::~FtpStub() {
  (void)::write(stop_write_.get(), "x", 1);
  // The byte written above is never read, so the pipe stays readable for every later poll of the
  // thread. The join must come before the members that the thread uses are destroyed.
  thread_.join();
}

std::string FtpStub::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

void FtpStub::run() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // After an interrupted poll both revents are still 0, and the loop simply polls again.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    base::UniqueFd control(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (control) serve(control.get());
  }
}

void FtpStub::serve(int control) {
  const int stop = stop_read_.get();
  std::string buffer;
  base::UniqueFd passive;
  auto reply = [&](const std::string& line) { return send_all(control, line + "\r\n"); };
  // An unset optional equals no string, so an ordinary script passes this test and the one on the
  // verb below.
  if (script_.endless_reply == "") return reply_without_end(control, stop, "220");
  if (!reply("220 stub")) return;
  // The data connection of the last PASV, accepted.
  auto data_connection = [&]() -> base::UniqueFd {
    if (!passive || !readable(passive.get(), stop)) return base::UniqueFd();
    base::UniqueFd data(::accept4(passive.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // One PASV serves one transfer; the next transfer needs a new PASV.
    passive.reset();
    return data;
  };
  for (;;) {
    size_t end;
    // A command may arrive in pieces, or several in one read; what follows the first line end
    // stays in the buffer for the next round.
    while ((end = buffer.find("\r\n")) == std::string::npos) {
      if (!readable(control, stop)) return;
      char chunk[4096];
      const ssize_t n = ::recv(control, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    const std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    const std::string verb = line.substr(0, line.find(' '));
    bool ok = true;
    // Tested before the ordinary verbs, so the endless reply replaces the normal answer.
    if (verb == script_.endless_reply) {
      return reply_without_end(control, stop, verb == "STAT" ? "213" : "200");
    } else if (verb == "USER") {
      ok = reply("331 password please");
    } else if (verb == "PASS") {
      ok = reply("230 in");
    } else if (verb == "TYPE") {
      ok = reply("200 type set");
    } else if (verb == "CWD") {
      ok = reply("250 here");
    } else if (verb == "MKD") {
      ok = reply("257 made");
    } else if (verb == "SIZE") {
      ok = reply(script_.size ? "213 " + std::to_string(*script_.size) : "550 no size");
    } else if (verb == "STAT" && script_.status) {
      ok = reply("213-Status follows:\r\n" + *script_.status + "\r\n213 End of status");
    } else if (verb == "PASV") {
      uint16_t port = 0;
      passive = listen_on_loopback(&port);
      // The port travels as two decimal bytes: 50000 is sent as 195,80, since 195 * 256 + 80 =
      // 50000.
      ok = reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                 std::to_string(port % 256) + ")");
    } else if (verb == "LIST" || verb == "RETR") {
      reply("150 here it comes");
      base::UniqueFd data = data_connection();
      if (verb == "RETR" && script_.endless_file) {
        send_without_end(data.get(), stop, script_.file);
      } else {
        send_all(data.get(), verb == "LIST" ? script_.listing : script_.file);
      }
      // Closing the data connection is what marks the end of the file for the client, so it comes
      // before the 226.
      data.reset();
      ok = reply("226 done");
    } else if (verb == "STOR") {
      reply("150 send it");
      base::UniqueFd data = data_connection();
      std::string received;
      bool first = true;
      char chunk[64 * 1024];
      for (;;) {
        if (!readable(data.get(), stop)) break;
        const ssize_t n = ::recv(data.get(), chunk, sizeof chunk, 0);
        if (n <= 0) break;
        received.append(chunk, static_cast<size_t>(n));
        // Called without mutex_ held, so the callback may call stored(), which still gives the
        // bytes of the STOR before.
        if (first && script_.on_first_stored_bytes) script_.on_first_stored_bytes();
        first = false;
      }
      {
        // Stored before the 226 goes out: a client that has seen the reply finds its upload in
        // stored().
        std::lock_guard lock(mutex_);
        stored_ = std::move(received);
      }
      ok = reply("226 stored");
    } else if (verb == "QUIT") {
      reply("221 bye");
      return;
    } else {
      ok = reply("502 not here");
    }
    if (!ok) return;
  }
}

}  // namespace varnoke::test
