/*
 * Speaks just enough of the SSH transport protocol over a TCP socket to learn a server's host key.
 * Link owns the socket and does the framing, while fetch_offered_host_key drives it in a fixed
 * order: version lines, the server's algorithm offer, our answer and key exchange message, then
 * the reply. All packets here are unencrypted, no shared secret is computed, and the first failure
 * ends the exchange with its error text.
 */
#include "remote/host_key_probe.h"

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "base/fd_io.h"
#include "platform/tcp.h"
#include "remote/ssh_wire.h"
#include "remote/transfer.h"

namespace varnoke::remote {
namespace {

using ssh_wire::put_string;
using ssh_wire::put_u32;
using ssh_wire::Reader;

constexpr uint8_t kMsgDisconnect = 1;
constexpr uint8_t kMsgKexInit = 20;
constexpr uint8_t kMsgKexEcdhInit = 30;
constexpr uint8_t kMsgKexEcdhReply = 31;
// The length field comes from the server, so it is held to this before a buffer of that size is
// allocated.
constexpr uint32_t kMaxPacket = 256 * 1024;
constexpr size_t kMaxBannerLines = 64;
constexpr size_t kMaxBannerLine = 1024;

std::string random_bytes(size_t n) {
  std::random_device random;
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// Keeps no read buffer: whatever a call does not consume stays in the socket for the next one, so
// calls must follow the order of the protocol.
class Link {
 public:
  explicit Link(base::UniqueFd fd) : fd_(std::move(fd)) {}

  Status send(std::string_view bytes) {
    if (auto sent = platform::send_all(fd_.get(), bytes); !sent) {
      return make_error(failure(sent.error().code));
    }
    return unit;
  }

  // Exactly `n` bytes or an error: a single read may bring fewer, hence the loop. Zero bytes asked
  // for returns empty without touching the socket.
  Result<std::string> receive(size_t n) {
    std::string bytes(n, '\0');
    size_t got = 0;
    while (got < n) {
      auto r = platform::receive_some(fd_.get(), std::span(bytes).subspan(got));
      if (!r) return make_error(failure(r.error().code));
      if (*r == 0) return make_error("the server closed the connection");
      got += *r;
    }
    return bytes;
  }

  // Lines the server may send before its version line, then that line.
  Status read_version() {
    // Read byte by byte, since bytes past the line feed already belong to the server's first
    // packet and could not be given back to read_packet.
    for (size_t lines = 0; lines < kMaxBannerLines; ++lines) {
      std::string line;
      for (;;) {
        auto byte = receive(1);
        if (!byte) return byte.take_error();
        if ((*byte)[0] == '\n') break;
        // Tested before appending: 1024 bytes ahead of the line feed pass, one more is refused.
        if (line.size() == kMaxBannerLine) return make_error("overlong line from the server");
        line += (*byte)[0];
      }
      // "1.99" is how a server announces that it speaks both 2.0 and older versions.
      if (line.rfind("SSH-2.0-", 0) == 0 || line.rfind("SSH-1.99-", 0) == 0) return unit;
    }
    return make_error("no SSH version line from the server");
  }

  // One unencrypted packet's payload.
  Result<std::string> read_packet() {
    auto head = receive(5);
    if (!head) return head.take_error();
    uint32_t length = 0;
    Reader(*head).u32(&length);
    const auto padding = static_cast<unsigned char>((*head)[4]);
    // The length counts the padding count byte and the padding, but not itself. Without the lower
    // bound the subtractions below would wrap. With length 12 and padding 10, 11 more bytes are
    // read and 1 is payload; length 11 would leave an empty payload, which callers must check for.
    if (length < 1 + static_cast<uint32_t>(padding) || length > kMaxPacket) {
      return make_error("malformed packet from the server");
    }
    auto rest = receive(length - 1);
    if (!rest) return rest.take_error();
    rest->resize(length - 1 - padding);
    return rest;
  }

  Status send_packet(std::string_view payload) {
    // The whole packet must be a multiple of 8 bytes with at least 4 of padding. A 37-byte payload
    // gives 42 % 8 = 2, so 6 are added (48 in all); a 1-byte payload gives 2, too few, so 10 (16
    // in all).
    size_t padding = 8 - (5 + payload.size()) % 8;
    if (padding < 4) padding += 8;
    std::string packet;
    put_u32(packet, static_cast<uint32_t>(1 + payload.size() + padding));
    packet.push_back(static_cast<char>(padding));
    packet.append(payload);
    packet.append(random_bytes(padding));
    return send(packet);
  }

 private:
  static std::string failure(int error) {
    // A socket timeout surfaces as EAGAIN, whose own message would not tell the user that the
    // server was too slow.
    if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
    return base::os_error_message(error);
  }
  base::UniqueFd fd_;
};

bool offers(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

Result<std::string> fetch_offered_host_key(const std::string& host, uint16_t port) {
  auto socket = platform::tcp_connect(host, port, kConnectTimeout);
  if (!socket) return socket.take_error();
  platform::set_io_timeout(socket->get(), kConnectTimeout);
  Link link(std::move(*socket));
  if (auto sent = link.send("SSH-2.0-Varnoke\r\n"); !sent) return sent.take_error();
  if (auto version = link.read_version(); !version) return version.take_error();

  auto theirs = link.read_packet();
  if (!theirs) return theirs.take_error();
  if (theirs->empty() || static_cast<uint8_t>((*theirs)[0]) != kMsgKexInit) {
    return make_error("no key exchange offer from the server");
  }
  // Their ten algorithm lists; ours repeat them (so every choice but the key
  // exchange is theirs), with a key exchange that needs nothing but a public
  // value from us.
  Reader reader(std::string_view(*theirs).substr(1));
  // Views into `theirs`, which must stay unchanged until `ours` is built.
  std::string_view lists[10];
  if (!reader.skip(16)) return make_error("malformed key exchange offer");
  for (std::string_view& list : lists) {
    if (!reader.string(&list)) return make_error("malformed key exchange offer");
  }
  std::string kex;
  for (std::string_view name : {"curve25519-sha256", "curve25519-sha256@libssh.org"}) {
    if (offers(lists[0], name)) {
      kex = name;
      break;
    }
  }
  if (kex.empty()) return make_error("the server offers no curve25519 key exchange");
  std::string ours(1, static_cast<char>(kMsgKexInit));
  ours += random_bytes(16);
  put_string(ours, kex);
  for (size_t i = 1; i < 10; ++i) put_string(ours, lists[i]);
  ours.push_back('\0');  // no guessed packet follows
  put_u32(ours, 0);
  if (auto sent = link.send_packet(ours); !sent) return sent.take_error();
  std::string init(1, static_cast<char>(kMsgKexEcdhInit));
  // Any 32 bytes serve as a curve25519 public value; the private half is needed only for the
  // shared secret.
  put_string(init, random_bytes(32));
  if (auto sent = link.send_packet(init); !sent) return sent.take_error();

  // Other messages may come before the reply and are passed over, but only 16 packets in all, so a
  // chatty server cannot hold the probe.
  for (int packets = 0; packets < 16; ++packets) {
    auto reply = link.read_packet();
    if (!reply) return reply.take_error();
    if (reply->empty()) continue;
    const auto type = static_cast<uint8_t>((*reply)[0]);
    if (type == kMsgDisconnect) return make_error("the server ended the key exchange");
    if (type != kMsgKexEcdhReply) continue;
    std::string_view key;
    if (!Reader(std::string_view(*reply).substr(1)).string(&key) || key.empty()) {
      return make_error("malformed key exchange reply");
    }
    return std::string(key);
  }
  return make_error("no key exchange reply from the server");
}

}  // namespace varnoke::remote
