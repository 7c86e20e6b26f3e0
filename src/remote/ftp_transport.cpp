#include "remote/ftp_transport.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "remote/ftp_listing.h"

namespace varnoke::remote {
namespace {

// The lines of a STAT listing looked at: a file's listing is one line.
constexpr size_t kStatusLines = 8;

// Whether the link target `target`, of a link in the folder `folder`, names
// /dev or a path under it (lexically: ".." and "." taken as they read). A
// relative target in a folder that is not absolute is none.
bool points_into_devices(std::string_view folder, std::string_view target) {
  std::filesystem::path resolved(target);
  if (resolved.is_relative()) {
    if (!folder.starts_with('/')) return false;
    resolved = std::filesystem::path(folder) / resolved;
  }
  resolved = resolved.lexically_normal();
  auto part = resolved.begin();
  return part != resolved.end() && *part == "/" && ++part != resolved.end() && *part == "dev";
}

// The type letter of a line of the server's listing that lists the entry
// `name` of `folder` ('-', 'd', 'p'...); a link into /dev reads as a device
// ('c'). Nothing when the line lists another name (a folder's listing holds
// its entries).
std::optional<char> listed_type(std::string_view line, std::string_view folder,
                                const std::string& name) {
  if (line.starts_with('l')) {
    const std::string arrow = " " + name + " -> ";
    const size_t at = line.find(arrow);
    if (at == std::string_view::npos) return std::nullopt;
    return points_into_devices(folder, line.substr(at + arrow.size())) ? 'c' : 'l';
  }
  if (!line.ends_with(" " + name)) return std::nullopt;
  return line.front();
}

// What the server's own listing of `path` (STAT, its `lines`) shows it to
// be, when that is a named pipe, a device (a link into /dev included) or a
// socket: a single entry of its name whose type letter says so. Nothing
// otherwise, also when the server does not list over STAT: the retrieval
// then goes as ever.
std::optional<RemoteKind> listed_not_regular(const std::vector<std::string>& lines,
                                             const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
  std::optional<char> type;
  for (std::string_view line : lines) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.starts_with("total ")) continue;
    if (type) return std::nullopt;
    type = listed_type(line, folder, name);
    if (!type) return std::nullopt;
  }
  switch (type.value_or('-')) {
    case 'p':
      return RemoteKind::Pipe;
    case 'c':
    case 'b':
      return RemoteKind::Device;
    case 's':
      return RemoteKind::Socket;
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
    entry.is_dir = parsed.is_dir;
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
  if (auto kind = listed_not_regular(*listed, path)) {
    return TransferError{TransferStep::Remote, not_regular_remote_text(*kind)};
  }
  // The size the server states, where it states one: a transfer that ends
  // short of it was cut, whatever the closing reply says, and one that goes
  // past it is no longer that file, and is stopped there. A stated 0 bounds
  // nothing (files such as those under /proc are listed so).
  const auto expected = ftp_.size(path);
  const ByteSink sink = target.sink_from(0);
  std::optional<std::string> sink_failure;
  uint64_t received = 0;
  auto counted = [&](std::string_view bytes) -> Status {
    if (expected && *expected > 0 && bytes.size() > *expected - received) {
      return make_error(remote_file_changed_text(path));
    }
    Status taken = sink(bytes);
    if (!taken) sink_failure = taken.error();
    received += bytes.size();
    return taken;
  };
  if (auto retrieved = ftp_.retrieve(path, counted); !retrieved) {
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
