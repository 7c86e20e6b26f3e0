// A stand-in SFTP server (protocol version 3) for an sshd's sftp subsystem,
// in tests of folder listings that a real server never sends. Every folder it
// is asked to open lists the names in the file named by its argument, one a
// line (an empty line is an empty name), each a file of 6 bytes, all in one
// reply; the next read of the folder is its end. Any other request is
// refused as unsupported.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kInit = 1, kVersion = 2, kClose = 4, kOpenDir = 11, kReadDir = 12;
constexpr uint8_t kStatus = 101, kHandle = 102, kName = 104;
constexpr uint32_t kOk = 0, kEof = 1, kUnsupported = 8;
constexpr uint32_t kAttrSize = 0x1, kAttrPermissions = 0x4;

bool read_exactly(std::string& out, size_t size) {
  out.resize(size);
  for (size_t got = 0; got < size;) {
    const ssize_t n = ::read(0, out.data() + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

uint32_t u32_at(const std::string& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0;
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

void put_u32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void put_u64(std::string& out, uint64_t value) {
  put_u32(out, static_cast<uint32_t>(value >> 32));
  put_u32(out, static_cast<uint32_t>(value));
}

void put_string(std::string& out, const std::string& text) {
  put_u32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

bool send_packet(uint8_t type, const std::string& body) {
  std::string packet;
  put_u32(packet, static_cast<uint32_t>(body.size() + 1));
  packet.push_back(static_cast<char>(type));
  packet += body;
  for (size_t sent = 0; sent < packet.size();) {
    const ssize_t n = ::write(1, packet.data() + sent, packet.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool send_status(uint32_t id, uint32_t code) {
  std::string body;
  put_u32(body, id);
  put_u32(body, code);
  put_string(body, code == kOk ? "ok" : code == kEof ? "end of folder" : "unsupported");
  put_string(body, "");
  return send_packet(kStatus, body);
}

std::string names_reply(uint32_t id, const std::vector<std::string>& names) {
  std::string body;
  put_u32(body, id);
  put_u32(body, static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) {
    put_string(body, name);
    put_string(body, "-rw-r--r-- 1 u g 6 Jan 01 00:00 " + name);
    put_u32(body, kAttrSize | kAttrPermissions);
    put_u64(body, 6);
    put_u32(body, 0100644);
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    for (std::string line; std::getline(in, line);) names.push_back(line);
  }
  bool listed = false;
  for (std::string header, packet; read_exactly(header, 4);) {
    if (!read_exactly(packet, u32_at(header, 0)) || packet.empty()) return 1;
    const auto type = static_cast<uint8_t>(packet[0]);
    const uint32_t id = u32_at(packet, 1);
    bool sent = true;
    if (type == kInit) {
      std::string body;
      put_u32(body, 3);
      sent = send_packet(kVersion, body);
    } else if (type == kOpenDir) {
      listed = false;
      std::string body;
      put_u32(body, id);
      put_string(body, "folder");
      sent = send_packet(kHandle, body);
    } else if (type == kReadDir) {
      sent = listed ? send_status(id, kEof) : send_packet(kName, names_reply(id, names));
      listed = true;
    } else if (type == kClose) {
      sent = send_status(id, kOk);
    } else {
      sent = send_status(id, kUnsupported);
    }
    if (!sent) return 1;
  }
  return 0;
}
