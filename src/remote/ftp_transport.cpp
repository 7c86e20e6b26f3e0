#include "remote/ftp_transport.h"

#include <optional>
#include <string_view>

#include "remote/ftp_listing.h"

namespace varnoke::remote {
namespace {

// The lines of a STAT listing looked at: a file's listing is one line.
constexpr size_t kStatusLines = 8;

// What the server's own listing of `path` (STAT) shows it to be, when that
// is a named pipe, a device or a socket: a single entry of its name whose
// type letter says so. Nothing otherwise, also when the server does not
// list over STAT: the retrieval then goes as ever.
std::optional<RemoteKind> listed_not_regular(FtpClient& ftp, const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) return std::nullopt;
  auto lines = ftp.status_listing(path, kStatusLines);
  if (!lines) return std::nullopt;
  std::optional<char> type;
  for (std::string_view line : *lines) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.starts_with("total ")) continue;
    // A folder's listing holds its entries, and a link's ends with its target.
    if (type || !line.ends_with(" " + name)) return std::nullopt;
    type = line.front();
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
  if (auto kind = listed_not_regular(ftp_, path)) {
    return TransferError{TransferStep::Remote, not_regular_remote_text(*kind)};
  }
  // The size the server states, where it states one: a transfer that ends
  // short of it was cut, whatever the closing reply says.
  const auto expected = ftp_.size(path);
  const ByteSink sink = target.sink_from(0);
  std::optional<std::string> sink_failure;
  uint64_t received = 0;
  auto counted = [&](std::string_view bytes) -> Status {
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
