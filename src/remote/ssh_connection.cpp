#include "remote/ssh_connection.h"

#include <openssl/sha.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <span>

#include "base/base64.h"
#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/text.h"
#include "platform/tcp.h"
#include "remote/host_key_probe.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// The key type name a host key blob begins with (an SSH string).
std::string key_type_name(std::string_view blob) {
  if (blob.size() < 4) return {};
  const uint32_t length = (static_cast<uint32_t>(static_cast<unsigned char>(blob[0])) << 24) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(blob[1])) << 16) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(blob[2])) << 8) |
                          static_cast<uint32_t>(static_cast<unsigned char>(blob[3]));
  if (length == 0 || length > blob.size() - 4 || length > 64) return {};
  return std::string(blob.substr(4, length));
}

// Hosts are recorded with their port always ("[host]:22" too), so that a
// record made for one port never stands for another.
std::string host_entry_name(const std::string& host, uint16_t port) {
  return "[" + host + "]:" + std::to_string(port);
}

std::string_view without_padding(std::string_view base64) {
  while (!base64.empty() && base64.back() == '=') base64.remove_suffix(1);
  return base64;
}

// A key recorded in the known-hosts file: its base64 text and its line
// (counted from 1).
struct RecordedKey {
  std::string base64;
  size_t line = 0;
};

// The keys recorded for `name` in the known-hosts file (OpenSSH's format:
// "host[,host...] key-type base64-key [comment]"). Hashed host names, markers
// and comment lines are not ours and are passed over.
Result<std::vector<RecordedKey>> recorded_keys(const fs::path& path, const std::string& name) {
  auto text = base::read_file_bytes(path);
  if (!text) return make_error("cannot read " + path.string() + ": " + text.error());
  std::vector<RecordedKey> keys;
  if (!*text) return keys;
  size_t number = 0;
  for (std::string_view line : base::split_lines(**text)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || line.front() == '@') continue;
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) continue;
    const size_t third = line.find(' ', second + 1);
    const std::string_view key = line.substr(
        second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1);
    std::string_view hosts = line.substr(0, first);
    while (!hosts.empty()) {
      const size_t comma = hosts.find(',');
      if (hosts.substr(0, comma) == name) {
        keys.push_back(RecordedKey{std::string(key), number});
        break;
      }
      hosts = comma == std::string_view::npos ? std::string_view() : hosts.substr(comma + 1);
    }
  }
  return keys;
}

// Records a new host's key under the known-hosts file's lock (the file made
// 0600 when missing) and answers what is on record for the host once the
// lock is held: nothing when the line was appended. A connection to the same
// host from another window or process that got there first has recorded its
// key meanwhile: that record is answered and no second line is written.
Result<std::vector<RecordedKey>> record_known_host(const fs::path& path, const std::string& name,
                                                   const std::string& line) {
  auto fd = base::open_file(path, {.access = base::Access::Write,
                                   .create = base::Create::IfMissing,
                                   .append = true,
                                   .follow_links = false,
                                   .mode = 0600});
  if (!fd) return fd.take_error();
  if (auto locked = base::lock_exclusive(fd->get()); !locked) return locked.take_error();
  auto recorded = recorded_keys(path, name);
  if (!recorded || !recorded->empty()) return recorded;
  if (auto written = base::write_all(fd->get(), line); !written) return written.take_error();
  if (int error = fd->close_now()) return make_error(base::os_error_message(error));
  return std::vector<RecordedKey>();
}

// The fingerprint of a recorded key given as base64 text.
std::string recorded_fingerprint(std::string_view base64) {
  std::string padded(without_padding(base64));
  while (padded.size() % 4 != 0) padded.push_back('=');
  auto blob = base::base64_decode(padded);
  return blob ? host_key_fingerprint(*blob) : "unknown";
}

// The refusal of a host whose key differs from the recorded one, with what
// accepting the new key takes.
std::string changed_key_text(const std::string& where, const std::vector<RecordedKey>& recorded,
                             const std::string& offered, const fs::path& known_hosts) {
  std::string lines;
  for (const RecordedKey& key : recorded) {
    if (!lines.empty()) lines += ", ";
    lines += std::to_string(key.line);
  }
  return "host key changed for " + where + ": recorded " +
         recorded_fingerprint(recorded.front().base64) + ", offered " + offered +
         "; to accept the new key, remove " + (recorded.size() > 1 ? "lines " : "line ") + lines +
         " of " + known_hosts.string();
}

// Checks the session's host key; records it when the host is new. The
// library's own known-hosts reader is not used: the one of libssh2 1.10
// misreads ed25519 keys (their last base64 character).
Status verify_host_key(LIBSSH2_SESSION* session, const std::string& host, uint16_t port,
                       const fs::path& known_hosts) {
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session, &length, &type);
  const std::string where = host + ":" + std::to_string(port);
  if (key == nullptr || length == 0) return make_error("no host key offered by " + where);
  const std::string_view blob(key, length);
  const std::string offered = base::base64_encode(blob);
  const std::string type_name = key_type_name(blob);
  if (type_name.empty()) return make_error("unreadable host key offered by " + where);

  const std::string name = host_entry_name(host, port);
  auto recorded = recorded_keys(known_hosts, name);
  if (!recorded) return recorded.take_error();
  if (recorded->empty()) {
    recorded = record_known_host(known_hosts, name, name + " " + type_name + " " + offered + "\n");
    if (!recorded) {
      return make_error("cannot record the host key of " + where + " in " + known_hosts.string() +
                        ": " + recorded.error());
    }
    if (recorded->empty()) return unit;
  }
  for (const RecordedKey& known : *recorded) {
    if (without_padding(known.base64) == without_padding(offered)) return unit;
  }
  // Any other key on record for this host, of whatever type, is a changed key.
  return make_error(changed_key_text(where, *recorded, host_key_fingerprint(blob), known_hosts));
}

// Why a handshake that failed in the key exchange failed, when the host has a
// key on record and now offers a key of a type the library cannot check (so
// the two sides found no host key algorithm in common): the changed-key
// refusal with both fingerprints. Nothing when that is not the case.
std::optional<std::string> unusable_changed_key(const std::string& host, uint16_t port,
                                                const fs::path& known_hosts) {
  auto recorded = recorded_keys(known_hosts, host_entry_name(host, port));
  if (!recorded || recorded->empty()) return std::nullopt;
  auto offered = fetch_offered_host_key(host, port);
  if (!offered) return std::nullopt;
  const std::string offered_base64 = base::base64_encode(*offered);
  for (const RecordedKey& known : *recorded) {
    if (without_padding(known.base64) == without_padding(offered_base64)) return std::nullopt;
  }
  return changed_key_text(host + ":" + std::to_string(port), *recorded,
                          host_key_fingerprint(*offered), known_hosts);
}

// Why a call failed that the server did not answer in time, in the words of
// the library's own time-out.
std::string timed_out_text() {
  return "[Session(" + std::to_string(LIBSSH2_ERROR_TIMEOUT) + ")] Timed out waiting on socket";
}

// How long the library is left to look again when it waits for nothing on
// the socket, as its own waits do.
constexpr std::chrono::seconds kLookAgain{1};

}  // namespace

std::string ssh_error_text(LIBSSH2_SESSION* session) {
  char* message = nullptr;
  int length = 0;
  const int code = libssh2_session_last_error(session, &message, &length, 0);
  return "[Session(" + std::to_string(code) + ")] " +
         (message != nullptr ? std::string(message, static_cast<size_t>(length)) : std::string());
}

std::string host_key_fingerprint(std::string_view key_blob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key_blob.data()), key_blob.size(), digest);
  std::string text =
      base::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

SshConnection::SshConnection(base::UniqueFd socket, LIBSSH2_SESSION* session)
    : socket_(std::move(socket)), session_(session) {}

TransferResult<SshConnection> SshConnection::open(const std::string& host, uint16_t port,
                                                  const fs::path& known_hosts, WaitLimit limit) {
  init_library();
  const auto connect_wait = limit.next_wait();
  if (!connect_wait) return TransferError{TransferStep::Connect, base::os_error_message(ETIMEDOUT)};
  auto socket = platform::tcp_connect(
      host, port, std::min<std::chrono::milliseconds>(kConnectTimeout, *connect_wait));
  if (!socket) return TransferError{TransferStep::Connect, socket.error()};
  LIBSSH2_SESSION* raw = libssh2_session_init();
  if (raw == nullptr) {
    return TransferError{TransferStep::Session, "Unable to create an SSH session"};
  }
  SshConnection connection(std::move(*socket), raw);
  connection.set_blocking(true);
  connection.limit_ = limit;
  if (auto armed = connection.limit_next_wait(); !armed) {
    return TransferError{TransferStep::Handshake, armed.error()};
  }
  if (libssh2_session_handshake(raw, connection.socket()) != 0) {
    if (libssh2_session_last_errno(raw) == LIBSSH2_ERROR_KEX_FAILURE) {
      if (auto changed = unusable_changed_key(host, port, known_hosts)) {
        return TransferError{TransferStep::Handshake, *changed};
      }
    }
    return TransferError{TransferStep::Handshake, ssh_error_text(raw)};
  }
  if (auto verified = verify_host_key(raw, host, port, known_hosts); !verified) {
    return TransferError{TransferStep::Handshake, verified.error()};
  }
  return connection;
}

TransferResult<SshConnection> SshConnection::open(const base::Context& app, const std::string& host,
                                                  uint16_t port, WaitLimit limit) {
  auto dir = app.ensure_data_dir();
  if (!dir) {
    return TransferError{TransferStep::Handshake, "cannot check the host key: " + dir.error()};
  }
  return open(host, port, *dir / kKnownHostsFileName, limit);
}

void SshConnection::set_blocking(bool blocking) {
  libssh2_session_set_blocking(session(), blocking ? 1 : 0);
}

Status SshConnection::limit_next_wait() {
  const auto wait = limit_.next_wait();
  if (!wait) return make_error(base::os_error_message(ETIMEDOUT));
  libssh2_session_set_timeout(session(), static_cast<long>(wait->count()));
  return unit;
}

std::string_view SshConnection::host_key() const {
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session(), &length, &type);
  return key == nullptr ? std::string_view() : std::string_view(key, length);
}

Status SshConnection::authenticate_password(const std::string& username,
                                            const std::string& password) {
  if (auto armed = limit_next_wait(); !armed) return armed;
  if (libssh2_userauth_password_ex(session(), username.data(),
                                   static_cast<unsigned>(username.size()), password.data(),
                                   static_cast<unsigned>(password.size()), nullptr) != 0) {
    return make_error(last_error());
  }
  return unit;
}

Status SshConnection::authenticate_key(const std::string& username,
                                       const std::string& private_key) {
  if (auto armed = limit_next_wait(); !armed) return armed;
  if (libssh2_userauth_publickey_frommemory(session(), username.data(), username.size(), nullptr, 0,
                                            private_key.data(), private_key.size(), nullptr) != 0) {
    return make_error(last_error());
  }
  return unit;
}

Status SshConnection::authenticate(const std::string& username, const std::string& password,
                                   const std::string& private_key) {
  if (!private_key.empty() && authenticate_key(username, private_key)) return unit;
  return authenticate_password(username, password);
}

bool SshConnection::authenticated() const {
  return libssh2_userauth_authenticated(session()) != 0;
}

std::string SshConnection::last_error() const {
  return ssh_error_text(session());
}

SshConnection::SocketWait SshConnection::blocked_on() const {
  const int directions = libssh2_session_block_directions(session());
  return {.receive = (directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0,
          .send = (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0};
}

Status SshConnection::wait_for_socket(SocketWait wait,
                                      std::optional<std::chrono::steady_clock::time_point> deadline,
                                      int wake_fd) const {
  std::optional<std::chrono::milliseconds> left;
  if (deadline) {
    left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (*left <= std::chrono::milliseconds::zero()) return make_error(timed_out_text());
  }
  pollfd fds[2] = {{socket(), 0, 0}, {wake_fd, POLLIN, 0}};
  if (wait.receive) fds[0].events |= POLLIN;
  if (wait.send) fds[0].events |= POLLOUT;
  if (fds[0].events == 0) {
    fds[0].events = POLLIN;
    left = left ? std::min<std::chrono::milliseconds>(*left, kLookAgain) : kLookAgain;
  }
  if (auto ready = platform::wait_ready(std::span(fds, wake_fd == -1 ? 1 : 2), left); !ready) {
    return make_error(ready.error().text());
  }
  return unit;
}

}  // namespace varnoke::remote
