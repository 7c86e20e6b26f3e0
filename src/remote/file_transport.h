#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "remote/download_target.h"
#include "remote/file_entry.h"
#include "remote/ssh_connection.h"
#include "remote/transfer.h"
#include "vault/store.h"

// The connection a file-manager command opens to a vault server, whatever
// its protocol: a logged-in FTP control connection (ftp_transport.h) or an
// SFTP channel on an authenticated SSH session (sftp_transport.h). Each
// command opens one, uses it and closes it before answering. Failures tell
// the step they happened at; the commands word them.
namespace varnoke::remote {

// The commands that reach a server's files; each words its failures its own way.
enum class FileCommand { List, Upload, Download, Delete, CreateDir };

enum class Protocol { Ftp, Sftp };

class FileTransport {
 public:
  virtual ~FileTransport() = default;

  virtual Protocol protocol() const = 0;
  // The folder's entries, without the names that are never shown
  // (is_listable_name), in the server's order; past the bounds of a listing
  // (listing.h), an error.
  virtual TransferResult<std::vector<FileEntry>> list(const std::string& folder) = 0;
  // Passes the file (or its part `range`) to `sink` piece by piece and
  // answers how many bytes it passed.
  virtual TransferResult<uint64_t> read(const std::string& path, const FileRange& range,
                                        const ByteSink& sink) = 0;
  // The whole file into `target` (which is not committed here).
  virtual TransferStatus read_into(const std::string& path, DownloadTarget& target);
  // Writes the file (created or truncated) from `source` up to its end.
  virtual TransferStatus write(const std::string& path, const ByteSource& source) = 0;
  // Removes a file or an empty folder.
  virtual TransferStatus remove(const std::string& path) = 0;
  virtual TransferStatus make_folder(const std::string& path) = 0;
  // Ends the session politely after a command that succeeded.
  virtual void finish() {}
};

// The vault server with this id and its unsealed secrets, or the command's
// not-found text.
Result<vault::ServerRecord> find_remote_server(const base::Context& app, const std::string& id,
                                               FileCommand command);

// Connects to the server and logs in (a stored private key first, then the
// password); the error is the command's text for the step that failed. Over
// SFTP, each wait of the connecting and the login lasts at most
// `login_limit`; the session's later waits, kReplyTimeout.
Result<std::unique_ptr<FileTransport>> open_remote_session(
    const base::Context& app, const vault::ServerRecord& server, FileCommand command,
    std::chrono::milliseconds login_limit = kReplyTimeout);

}  // namespace varnoke::remote
