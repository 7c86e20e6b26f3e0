#include "remote/file_transport.h"

#include "remote/ftp_transport.h"
#include "remote/sftp_transport.h"

namespace varnoke::remote {
namespace {

// The wording of one command's failures to find the server and log in.
struct Texts {
  const char* not_found;
  const char* protocol;
  const char* ftp_login;
  SftpLoginTexts sftp;
};

Texts texts_of(FileCommand command) {
  switch (command) {
    case FileCommand::List:
      return {"Không tìm thấy Máy Chủ trong Két Sắt.",
              "Giao thức không được hỗ trợ",
              "Sai Username/Password FTP: ",
              {"Sai Username/Password/Key: ", "Không thể khởi tạo SFTP: "}};
    case FileCommand::Upload:
      return {"Không tìm thấy Máy Chủ",
              "Giao thức không hỗ trợ",
              "Sai Username/Password FTP: ",
              {"Lỗi Auth: ", "Không thể khởi tạo SFTP: "}};
    case FileCommand::Download:
    case FileCommand::Delete:
      return {"Không tìm thấy Máy Chủ",
              "Giao thức không hỗ trợ",
              "Sai Username/Password FTP: ",
              {"Lỗi Auth: ", "Lỗi SFTP: "}};
    case FileCommand::CreateDir:
      return {"Không tìm thấy Máy Chủ",
              "Giao thức không hỗ trợ",
              "Sai Username/Password: ",
              {"Lỗi Auth: ", "Lỗi SFTP: "}};
  }
  return texts_of(FileCommand::List);
}

}  // namespace

TransferStatus FileTransport::read_into(const std::string& path, DownloadTarget& target) {
  auto read = this->read(path, {}, target.sink_from(0));
  if (!read) return std::move(read).error();
  return unit;
}

Result<vault::ServerRecord> find_remote_server(const base::Context& app, const std::string& id,
                                               FileCommand command) {
  auto server = vault::find_server(app, id);
  if (!server && server.error() == vault::kServerNotFound) {
    return make_error(texts_of(command).not_found);
  }
  return server;
}

Result<std::unique_ptr<FileTransport>> open_remote_session(const base::Context& app,
                                                           const vault::ServerRecord& record,
                                                           FileCommand command,
                                                           std::chrono::milliseconds login_limit) {
  const Texts texts = texts_of(command);
  const vault::ServerCredential& server = record.server;
  if (server.protocol == "ftp") {
    auto ftp = FtpClient::connect(server.host, server.port);
    if (!ftp) return make_error("Lỗi kết nối FTP: " + ftp.error());
    if (auto login = ftp->login(server.username, record.password); !login) {
      return make_error(texts.ftp_login + login.error());
    }
    return std::unique_ptr<FileTransport>(std::make_unique<FtpTransport>(std::move(*ftp)));
  }
  if (server.protocol != "sftp" && server.protocol != "ssh") return make_error(texts.protocol);
  auto session = open_sftp_session(app, record, texts.sftp, WaitLimit{login_limit});
  if (!session) return session.take_error();
  return std::unique_ptr<FileTransport>(
      std::make_unique<SftpTransport>(app, record, std::move(*session)));
}

}  // namespace varnoke::remote
