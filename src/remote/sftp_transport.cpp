/*
 * Hands the file operations to one SFTP session and names the transfer step at which a call
 * failed; downloads and uploads come back with their step already set and pass through as they
 * are.
 */
#include "remote/sftp_transport.h"

#include "remote/sftp_download.h"

namespace varnoke::remote {

TransferResult<std::vector<FileEntry>> SftpTransport::list(const std::string& folder) {
  auto listed = session_.list(folder);
  if (!listed) return TransferError{TransferStep::Remote, listed.error()};
  return std::move(listed).value();
}

TransferStatus SftpTransport::read_into(const std::string& path, DownloadTarget& target) {
  return download_sftp(app_, login_, session_, path, target);
}

TransferStatus SftpTransport::write(const std::string& path, const ByteSource& source) {
  return session_.write_file(path, source);
}

TransferStatus SftpTransport::remove(const std::string& path) {
  auto folder = session_.is_folder(path);
  if (!folder) return TransferError{TransferStep::Open, folder.error()};
  // is_folder() does not follow links, so a link to a folder answers false here and goes to
  // remove_file(), which unlinks the link and leaves the folder alone.
  if (*folder) {
    if (auto removed = session_.remove_folder(path); !removed) {
      return TransferError{TransferStep::RemoveFolder, removed.error()};
    }
  } else if (auto removed = session_.remove_file(path); !removed) {
    return TransferError{TransferStep::RemoveFile, removed.error()};
  }
  return unit;
}

TransferStatus SftpTransport::make_folder(const std::string& path) {
  if (auto made = session_.make_folder(path); !made) {
    return TransferError{TransferStep::Remote, made.error()};
  }
  return unit;
}

}  // namespace varnoke::remote
