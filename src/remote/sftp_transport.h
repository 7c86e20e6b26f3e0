#pragma once

#include <string>
#include <vector>

#include "remote/file_transport.h"
#include "remote/sftp_session.h"
#include "remote/ssh_login.h"

// Files over SFTP: the session's operations, and a large download in two
// halves over two connections (sftp_download.h).
namespace varnoke::remote {

class SftpTransport final : public FileTransport {
 public:
  // `app` and `login` (the one that opened `session`) open a download's
  // second connection; `app` outlives this transport.
  SftpTransport(const base::Context& app, SshLogin login, SftpSession session)
      : app_(app), login_(std::move(login)), session_(std::move(session)) {}

  Protocol protocol() const override { return Protocol::Sftp; }
  TransferResult<std::vector<FileEntry>> list(const std::string& folder) override;
  TransferStatus read_into(const std::string& path, DownloadTarget& target) override;
  TransferStatus write(const std::string& path, const ByteSource& source) override;
  // Asks the type first (Open when that fails), then removes the folder or
  // the file; a link, whatever it points at, is removed as a link.
  TransferStatus remove(const std::string& path) override;
  TransferStatus make_folder(const std::string& path) override;

 private:
  const base::Context& app_;
  SshLogin login_;
  SftpSession session_;
};

}  // namespace varnoke::remote
