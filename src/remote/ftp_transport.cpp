#include "remote/ftp_transport.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/utf8.h"
#include "remote/ftp_listing.h"

namespace varnoke::remote {
namespace {

// The lines of a STAT listing looked at: a file's listing is one line.
constexpr size_t kStatusLines = 8;

// Whether the link target `target`, of a link in the folder `folder`, names
// /dev or a path under it (lexically: ".." and "." taken as they read), but
// for /dev/shm and what is under it, which holds plain files. A relative
// target in a folder that is not absolute is none.
bool points_into_devices(std::string_view folder, std::string_view target) {
  std::filesystem::path resolved(target);
  if (resolved.is_relative()) {
    if (!folder.starts_with('/')) return false;
    resolved = std::filesystem::path(folder) / resolved;
  }
  resolved = resolved.lexically_normal();
  auto part = resolved.begin();
  if (part == resolved.end() || *part != "/" || ++part == resolved.end() || *part != "dev") {
    return false;
  }
  return ++part == resolved.end() || *part != "shm";
}

// The entry that the server's own listing of `path` (STAT, its `lines`)
// shows for it: the single entry listed, when it bears the path's last name.
// Nothing otherwise (a folder's listing, lines the listing reader does not
// take, a server that does not list over STAT).
std::optional<FtpListEntry> status_entry(const std::vector<std::string>& lines,
                                         const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::optional<FtpListEntry> found;
  for (const std::string& line : lines) {
    auto entry = parse_ftp_list_line(base::utf8_lossy(line));
    if (!entry) continue;
    if (found || entry->name != name) return std::nullopt;
    found = std::move(entry);
  }
  return found;
}

// What the listed `entry` of `path` is, when that is a named pipe, a device
// (a link into /dev included) or a socket.
std::optional<RemoteKind> listed_not_regular(const FtpListEntry& entry, const std::string& path) {
  switch (entry.type) {
    case 'p':
      return RemoteKind::Pipe;
    case 'c':
    case 'b':
      return RemoteKind::Device;
    case 's':
      return RemoteKind::Socket;
    case 'l': {
      const std::string_view folder = std::string_view(path).substr(0, path.find_last_of('/') + 1);
      if (points_into_devices(folder, entry.link_target)) return RemoteKind::Device;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

TransferResult<std::vector<FileEntry>> FtpTransport::list(const std::string& folder) {
  if (auto cwd = ftp_.command("CWD " + folder, {250}); !cwd) {
    return TransferError{TransferStep::Open, cwd.error()};
  }
  FtpListingReader reader;
  auto listed = ftp_.list([&](std::string_view bytes) { return reader.feed(bytes); });
  if (listed) listed = reader.finish();
  if (!listed) return TransferError{TransferStep::Remote, listed.error()};
  std::vector<FileEntry> entries;
  entries.reserve(reader.entries().size());
  for (FtpListEntry& parsed : reader.entries()) {
    FileEntry entry;
    entry.path = join_path(folder, parsed.name);
    entry.name = std::move(parsed.name);
    entry.is_dir = parsed.is_dir();
    entry.size = parsed.size;
    entries.push_back(std::move(entry));
  }
  return entries;
}

TransferStatus FtpTransport::read_into(const std::string& path, DownloadTarget& target) {
  if (auto binary = ftp_.command("TYPE I", {200}); !binary) {
    return TransferError{TransferStep::Setup, binary.error()};
  }
  auto listed = ftp_.status_listing(path, kStatusLines);
  if (!listed) return TransferError{TransferStep::Remote, listed.error()};
  const std::optional<FtpListEntry> entry = status_entry(*listed, path);
  if (auto kind = entry ? listed_not_regular(*entry, path) : std::nullopt) {
    return TransferError{TransferStep::Remote, not_regular_remote_text(*kind)};
  }
  // The size the server states: SIZE's answer or, where it gives none, the
  // size its listing shows for a regular file. The file is taken as it stood
  // then: no byte past that size is read (a log that grows meanwhile, a
  // server that never ends), and a transfer that ends short of it was cut,
  // whatever the closing reply says. A stated 0 bounds nothing (files such
  // as those under /proc are listed so).
  std::optional<uint64_t> expected;
  if (auto size = ftp_.size(path)) {
    expected = *size;
  } else if (entry && entry->type == '-') {
    expected = entry->size;
  }
  const ByteSink sink = target.sink_from(0);
  std::optional<std::string> sink_failure;
  uint64_t received = 0;
  auto counted = [&](std::string_view bytes) -> Status {
    Status taken = sink(bytes);
    if (!taken) sink_failure = taken.error();
    received += bytes.size();
    return taken;
  };
  const auto most = expected && *expected > 0 ? expected : std::nullopt;
  if (auto retrieved = ftp_.retrieve(path, counted, most); !retrieved) {
    if (sink_failure) return TransferError{TransferStep::Local, *sink_failure};
    return TransferError{TransferStep::Remote, retrieved.error()};
  }
  if (expected && received < *expected) {
    return TransferError{TransferStep::Remote, "chỉ nhận được " + std::to_string(received) +
                                                   " trên " + std::to_string(*expected) +
                                                   " byte của file"};
  }
  return unit;
}

TransferStatus FtpTransport::write(const std::string& path, const ByteSource& source) {
  if (auto binary = ftp_.command("TYPE I", {200}); !binary) {
    return TransferError{TransferStep::Setup, binary.error()};
  }
  std::optional<std::string> source_failure;
  auto watched = [&](char* buffer, size_t size) -> Result<size_t> {
    auto got = source(buffer, size);
    if (!got) source_failure = got.error();
    return got;
  };
  if (auto stored = ftp_.store(path, watched); !stored) {
    if (source_failure) return TransferError{TransferStep::Local, *source_failure};
    return TransferError{TransferStep::Remote, stored.error()};
  }
  return unit;
}

TransferStatus FtpTransport::remove(const std::string& path) {
  if (ftp_.command("DELE " + path, {250})) return unit;
  if (auto removed = ftp_.command("RMD " + path, {250}); !removed) {
    return TransferError{TransferStep::RemoveFolder, removed.error()};
  }
  return unit;
}

TransferStatus FtpTransport::make_folder(const std::string& path) {
  if (auto made = ftp_.command("MKD " + path, {257}); !made) {
    return TransferError{TransferStep::Remote, made.error()};
  }
  return unit;
}

}  // namespace varnoke::remote
