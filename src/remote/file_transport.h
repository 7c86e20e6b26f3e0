#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/download_target.h"
#include "remote/file_entry.h"
#include "remote/transfer.h"

// The connection a file-manager command opens to a vault server, whatever
// its protocol: a logged-in FTP control connection (ftp_transport.h) or an
// SFTP channel on an authenticated SSH session (sftp_transport.h). Each
// command opens one, uses it and closes it before answering. Failures, of
// the opening as of the work, tell the step they happened at; the commands
// word them. opening.h opens one.
namespace varnoke::remote {

enum class Protocol { Ftp, Sftp };

// The protocol a server's record names: "ftp", or "sftp" and "ssh" (both
// reached over SFTP); nothing for any other.
std::optional<Protocol> protocol_of(std::string_view name);

class FileTransport {
 public:
  virtual ~FileTransport() = default;

  virtual Protocol protocol() const = 0;
  // The folder's entries, without the names that are never shown
  // (is_listable_name), in the server's order; past the bounds of a listing
  // (listing.h), an error.
  virtual TransferResult<std::vector<FileEntry>> list(const std::string& folder) = 0;
  // The whole file into `target` (which is not committed here).
  virtual TransferStatus read_into(const std::string& path, DownloadTarget& target) = 0;
  // Writes the file (created or truncated) from `source` up to its end.
  virtual TransferStatus write(const std::string& path, const ByteSource& source) = 0;
  // Removes a file or an empty folder; a link is removed itself, never what
  // it points at.
  virtual TransferStatus remove(const std::string& path) = 0;
  virtual TransferStatus make_folder(const std::string& path) = 0;
  // Ends the session politely after a command that succeeded.
  virtual void finish() {}
};

}  // namespace varnoke::remote
