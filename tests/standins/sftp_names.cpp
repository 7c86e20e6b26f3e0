// A stand-in SFTP server (protocol version 3) that a test's sshd runs in
// place of its own, in tests of what a real server never sends, or sends
// only when its file system or its disk fails. The last name of a path says
// what it does:
//
//   hang-stat     a stat of it hangs the server (as a hung file system does)
//   hang-open     its stat says a file of 6 bytes; an open of it hangs
//   hang-opendir  an opening of it as a folder hangs
//   hang-readdir  it opens as a folder; a read of it hangs
//   endless-<n>   a regular file of <n> bytes, whose reads never end: each
//                 is answered with all the bytes it asks for
//   cut-<n>-<m>   a regular file of <n> bytes, cut to <m> once this server
//                 has answered a read (its stat says <m> from then on): its
//                 reads end at <m>
//   short-<n>-<m> a regular file whose stat always says <n> bytes and whose
//                 reads end at <m>, as one under /sys whose size is only a
//                 placeholder
//   capped-<k>-<n> a regular file of <n> bytes, each read of which is
//                 answered with at most <k> bytes
//   replaced-<n>  a regular file of <n> bytes ("x"), renamed over by another
//                 of the same size and time ("y") once it has been opened:
//                 every later open, over any connection, reaches the other
//   replaced-<n>-<m> the same, the other file of <m> bytes
//   exit-on-write opens for writing; the server ends at its third write
//
// Every other folder lists the names in the file named by its argument, one
// a line (an empty line is an empty name), each a file of 6 bytes, all in one
// reply; the next read of the folder is its end. Any other request is
// refused as unsupported. A server that hangs reads and answers nothing
// more, and keeps its end of the channel open (as a server stuck in a system
// call does) until sshd's process for the connection has ended, or two
// minutes have passed.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7,
                  kFstat = 8, kOpenDir = 11, kReadDir = 12, kStat = 17;
constexpr uint8_t kStatus = 101, kHandle = 102, kData = 103, kName = 104, kAttrs = 105;
constexpr uint32_t kOk = 0, kEof = 1, kUnsupported = 8;
constexpr uint32_t kAttrSize = 0x1, kAttrPermissions = 0x4;
constexpr uint32_t kRegularFile = 0100644;

// The exit-on-write path's write that the server does not live to answer.
constexpr int kLastWrite = 3;

// Stops answering, as a server whose system call never returns.
bool hang() {
  ::sleep(120);
  return false;
}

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

// The SSH string at `at` (a length and its bytes); empty when it is cut.
std::string string_at(const std::string& bytes, size_t at) {
  const uint32_t length = u32_at(bytes, at);
  if (at + 4 + length > bytes.size()) return {};
  return bytes.substr(at + 4, length);
}

// The last name of a path, or a handle (which is one).
std::string last_name(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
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
  put_string(body, code == kOk ? "ok" : code == kEof ? "end of file" : "unsupported");
  put_string(body, "");
  return send_packet(kStatus, body);
}

bool send_handle(uint32_t id, const std::string& handle) {
  std::string body;
  put_u32(body, id);
  put_string(body, handle);
  return send_packet(kHandle, body);
}

// The attributes of a regular file of `size` bytes.
void put_file_attributes(std::string& out, uint64_t size) {
  put_u32(out, kAttrSize | kAttrPermissions);
  put_u64(out, size);
  put_u32(out, kRegularFile);
}

bool send_file_attributes(uint32_t id, uint64_t size) {
  std::string body;
  put_u32(body, id);
  put_file_attributes(body, size);
  return send_packet(kAttrs, body);
}

std::string names_reply(uint32_t id, const std::vector<std::string>& names) {
  std::string body;
  put_u32(body, id);
  put_u32(body, static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) {
    put_string(body, name);
    put_string(body, "-rw-r--r-- 1 u g 6 Jan 01 00:00 " + name);
    put_file_attributes(body, 6);
  }
  return body;
}

// Whether `name` is "endless-<n>", and the size <n> it states.
bool endless_size(const std::string& name, uint64_t* size) {
  if (name.rfind("endless-", 0) != 0) return false;
  *size = std::strtoull(name.c_str() + 8, nullptr, 10);
  return true;
}

// Whether `name` is "<prefix><n>-<m>", and the sizes <n> and <m>.
bool two_sizes(const std::string& name, const std::string& prefix, uint64_t* stated,
               uint64_t* ends) {
  if (name.rfind(prefix, 0) != 0) return false;
  char* rest = nullptr;
  *stated = std::strtoull(name.c_str() + prefix.size(), &rest, 10);
  if (*rest != '-') return false;
  *ends = std::strtoull(rest + 1, nullptr, 10);
  return true;
}

// Whether `name` is "replaced-<n>" or "replaced-<n>-<m>", with the size of
// the file first opened and of the one renamed over it.
bool replaced_sizes(const std::string& name, uint64_t* first, uint64_t* other) {
  if (name.rfind("replaced-", 0) != 0) return false;
  char* rest = nullptr;
  *first = std::strtoull(name.c_str() + 9, &rest, 10);
  *other = *rest == '-' ? std::strtoull(rest + 1, nullptr, 10) : *first;
  return true;
}

class Server {
 public:
  Server(std::vector<std::string> names, std::string marks)
      : names_(std::move(names)), marks_(std::move(marks)) {}

  // Answers one request; false when the server is to end.
  bool answer(uint8_t type, uint32_t id, const std::string& packet) {
    // The path or the handle every request but INIT begins with.
    const std::string handle = string_at(packet, 5);
    const std::string name = last_name(handle);
    uint64_t size = 0;
    // A replaced file: the handle of the one renamed over it begins "new/".
    uint64_t first_size = 0, other_size = 0;
    const bool replaced = replaced_sizes(name, &first_size, &other_size);
    const bool other = handle.rfind("new/", 0) == 0;
    // A file whose reads are answered short.
    uint64_t cap = 0;
    const bool capped = two_sizes(name, "capped-", &cap, &size);
    // A file that ends before its stated size: cut, or with a placeholder size.
    uint64_t ends = 0;
    const bool cut = two_sizes(name, "cut-", &size, &ends);
    const bool ends_short = cut || two_sizes(name, "short-", &size, &ends);
    switch (type) {
      case kInit: {
        std::string body;
        put_u32(body, 3);
        return send_packet(kVersion, body);
      }
      case kStat:
      case kLstat:
      case kFstat:
        if (name == "hang-stat") return hang();
        if (ends_short) return send_file_attributes(id, cut && read_answered_ ? ends : size);
        if (capped) return send_file_attributes(id, size);
        if (replaced) {
          const bool renamed = type == kFstat ? other : ::access(mark(name).c_str(), F_OK) == 0;
          return send_file_attributes(id, renamed ? other_size : first_size);
        }
        return endless_size(name, &size) ? send_file_attributes(id, size)
                                         : send_file_attributes(id, 6);
      case kOpen:
        if (name == "hang-open") return hang();
        if (replaced) {
          // The first open anywhere leaves its mark, and the file is renamed over.
          const int made =
              ::open(mark(name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
          if (made >= 0) ::close(made);
          return send_handle(id, (made >= 0 ? "old/" : "new/") + name);
        }
        if (ends_short || capped || endless_size(name, &size) || name == "exit-on-write") {
          return send_handle(id, name);
        }
        return send_status(id, kUnsupported);
      case kRead: {
        // The handle, the offset (8 bytes), then the length asked for.
        const size_t at = 5 + 4 + handle.size();
        const uint32_t length = u32_at(packet, at + 8);
        const uint64_t offset = (uint64_t{u32_at(packet, at)} << 32) | u32_at(packet, at + 4);
        if (replaced || capped) {
          const uint64_t file_size = replaced ? (other ? other_size : first_size) : size;
          if (offset >= file_size) return send_status(id, kEof);
          uint64_t answer = std::min<uint64_t>(length, file_size - offset);
          if (capped) answer = std::min(answer, cap);
          return send_data(id, static_cast<uint32_t>(answer), other ? 'y' : 'x');
        }
        if (ends_short) {
          read_answered_ = true;
          if (offset >= ends) return send_status(id, kEof);
          return send_data(id, static_cast<uint32_t>(std::min<uint64_t>(length, ends - offset)));
        }
        if (!endless_size(name, &size)) return send_status(id, kUnsupported);
        return send_data(id, length);
      }
      case kWrite:
        if (name != "exit-on-write") return send_status(id, kUnsupported);
        return ++writes_ < kLastWrite && send_status(id, kOk);
      case kOpenDir:
        if (name == "hang-opendir") return hang();
        listed_ = false;
        return send_handle(id, name == "hang-readdir" ? name : "folder");
      case kReadDir: {
        if (name == "hang-readdir") return hang();
        const bool sent =
            listed_ ? send_status(id, kEof) : send_packet(kName, names_reply(id, names_));
        listed_ = true;
        return sent;
      }
      case kClose:
        return send_status(id, kOk);
      default:
        return send_status(id, kUnsupported);
    }
  }

 private:
  bool send_data(uint32_t id, uint32_t length, char byte = 'x') {
    std::string body;
    put_u32(body, id);
    put_string(body, std::string(length, byte));
    return send_packet(kData, body);
  }

  // The mark that a replaced file's first open leaves beside the names.
  std::string mark(const std::string& name) const { return marks_ + "." + name + ".opened"; }

  std::vector<std::string> names_;
  std::string marks_;
  bool listed_ = false;
  bool read_answered_ = false;
  int writes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<std::string> names;
  std::string marks = "/tmp/sftp_names";
  if (argc > 1) {
    marks = argv[1];
    std::ifstream in(argv[1], std::ios::binary);
    for (std::string line; std::getline(in, line);) names.push_back(line);
  }
  Server server(std::move(names), std::move(marks));
  for (std::string header, packet; read_exactly(header, 4);) {
    if (!read_exactly(packet, u32_at(header, 0)) || packet.empty()) return 1;
    if (!server.answer(static_cast<uint8_t>(packet[0]), u32_at(packet, 1), packet)) return 1;
  }
  return 0;
}
