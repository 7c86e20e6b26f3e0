// The socket calls over a connected pair of local stream sockets.
#include "platform/tcp.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace varnoke::platform {
namespace {

using namespace std::chrono_literals;

std::pair<base::UniqueFd, base::UniqueFd> socket_pair() {
  // The EXPECT does not end the test, so if the call fails both handles keep the -1 set here and
  // the calls after it fail in turn.
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// Everything `fd` receives until the peer closes.
std::string receive_to_end(int fd) {
  std::string got;
  char piece[7001];
  for (;;) {
    auto n = receive_some(fd, piece);
    EXPECT_TRUE(n.ok());
    if (!n.ok() || *n == 0) return got;
    got.append(piece, *n);
  }
}

TEST(Tcp, SendAllDeliversMoreThanTheSocketHoldsInOrder) {
  auto [ours, theirs] = socket_pair();
  // Four megabytes are meant to overfill the socket's buffer, so send_all has to carry on through
  // partial writes while the reader drains the other end.
  std::string bytes(4 * 1024 * 1024, '\0');
  // The pattern repeats every 251 bytes, a prime that fits neither the 7001-byte reads nor
  // power-of-two buffers, so a lost or swapped piece shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::string received;
  // The reader must run before the send, which would otherwise block on a full buffer with nobody
  // to empty it.
  std::thread reader([&, fd = theirs.get()] { received = receive_to_end(fd); });
  EXPECT_TRUE(send_all(ours.get(), bytes).ok());
  // The reader stops only at end of stream. `ours` stays open until the test ends, so without this
  // the join would hang.
  shut_down(ours.get());
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST(Tcp, SendToAClosedPeerIsAnErrorNotASignal) {
  auto [ours, theirs] = socket_pair();
  theirs.reset();
  auto sent = send_all(ours.get(), "hello");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().code, EPIPE);
  EXPECT_EQ(sent.error().step, base::IoStep::Write);
}

TEST(Tcp, WaitReadyRunsOutThenSeesDataAndShutDownWakesAReceiver) {
  auto [ours, theirs] = socket_pair();
  pollfd watched{theirs.get(), POLLIN, 0};
  auto idle = wait_ready(std::span(&watched, 1), 20ms);
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ(*idle, 0u);

  ASSERT_TRUE(send_all(ours.get(), "x").ok());
  auto ready = wait_ready(std::span(&watched, 1), std::nullopt);
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(*ready, 1u);
  EXPECT_TRUE(watched.revents & POLLIN);

  // A receive blocked in another thread returns once its own socket is shut down.
  char byte = 0;
  // Takes the "x" sent above, so that the next receive finds nothing and has to block.
  ASSERT_EQ(*receive_some(theirs.get(), std::span(&byte, 1)), 1u);
  std::thread blocked([fd = theirs.get()] {
    char piece[16];
    auto n = receive_some(fd, piece);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
  });
  // Gives the thread time to block. If it is late, its receive still returns 0, so timing cannot
  // fail the test.
  std::this_thread::sleep_for(20ms);
  shut_down(theirs.get());
  blocked.join();
}

}  // namespace
}  // namespace varnoke::platform
