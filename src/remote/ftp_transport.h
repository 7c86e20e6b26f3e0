#pragma once

#include <string>
#include <vector>

#include "remote/file_transport.h"
#include "remote/ftp_client.h"

// Files over FTP: the commands and reply codes behind each operation, binary
// mode before a transfer, and a download held to the size the server stated:
// one that ends short of it was cut, one that goes past it is stopped there.
namespace varnoke::remote {

class FtpTransport final : public FileTransport {
 public:
  explicit FtpTransport(FtpClient client) : ftp_(std::move(client)) {}

  Protocol protocol() const override { return Protocol::Ftp; }
  TransferResult<std::vector<FileEntry>> list(const std::string& folder) override;
  TransferStatus read_into(const std::string& path, DownloadTarget& target) override;
  TransferStatus write(const std::string& path, const ByteSource& source) override;
  // DELE, and RMD when that is refused: the folder's refusal is the one told.
  TransferStatus remove(const std::string& path) override;
  TransferStatus make_folder(const std::string& path) override;
  // QUIT.
  void finish() override { ftp_.quit(); }

 private:
  FtpClient ftp_;
};

}  // namespace varnoke::remote
