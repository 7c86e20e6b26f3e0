#include "remote/known_hosts.h"

#include <openssl/sha.h>

#include <vector>

#include "base/base64.h"
#include "base/fd_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "remote/host_key_probe.h"
#include "remote/ssh_wire.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

// The key type name a host key blob begins with (an SSH string).
std::string key_type_name(std::string_view blob) {
  std::string_view name;
  if (!ssh_wire::Reader(blob).string(&name) || name.empty() || name.size() > 64) return {};
  return std::string(name);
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

// "SHA256:" and the unpadded base64 of the SHA-256 of a host key blob, as
// OpenSSH shows fingerprints.
std::string host_key_fingerprint(std::string_view key_blob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key_blob.data()), key_blob.size(), digest);
  const std::string text =
      base::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return "SHA256:" + std::string(without_padding(text));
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

}  // namespace

// The library's own known-hosts reader is not used: the one of libssh2 1.10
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

}  // namespace varnoke::remote
