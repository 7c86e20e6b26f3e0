#include "remote/remote.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/local_file.h"
#include "remote/download_target.h"
#include "remote/file_transport.h"
#include "remote/ftp_client.h"
#include "remote/ssh_connection.h"
#include "vault/store.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

enum class Over { Ftp, Sftp, Both };

// How a command words a failure at one step, over one protocol or both;
// "{}" stands for the path the command names. The failure's own text
// follows.
struct Wording {
  FileCommand command;
  Over over;
  TransferStep step;
  const char* text;
};

constexpr Wording kWordings[] = {
    {FileCommand::List, Over::Ftp, TransferStep::Open, "Không thể truy cập thư mục {}: "},
    {FileCommand::List, Over::Ftp, TransferStep::Remote, "Lỗi đọc thư mục FTP: "},
    {FileCommand::List, Over::Sftp, TransferStep::Remote, "Lỗi đọc thư mục {}: "},

    {FileCommand::Upload, Over::Ftp, TransferStep::Setup, "Lỗi set chế độ Binary: "},
    {FileCommand::Upload, Over::Ftp, TransferStep::Remote, "Lỗi tải lên FTP: "},
    {FileCommand::Upload, Over::Sftp, TransferStep::Open, "Không thể ghi file {}: "},
    {FileCommand::Upload, Over::Sftp, TransferStep::Remote, "Lỗi đẩy dữ liệu: "},
    {FileCommand::Upload, Over::Both, TransferStep::Local, "Lỗi đọc file local: "},

    {FileCommand::Download, Over::Ftp, TransferStep::Setup, "Lỗi set chế độ Binary: "},
    {FileCommand::Download, Over::Ftp, TransferStep::Remote, "Lỗi tải file FTP: "},
    {FileCommand::Download, Over::Sftp, TransferStep::Open, "Lỗi mở file remote: "},
    {FileCommand::Download, Over::Sftp, TransferStep::Remote, "Lỗi đọc dữ liệu: "},
    {FileCommand::Download, Over::Both, TransferStep::Local, "Lỗi ghi file local: "},

    {FileCommand::Delete, Over::Ftp, TransferStep::RemoveFolder, "Lỗi xoá thư mục từ FTP: "},
    {FileCommand::Delete, Over::Sftp, TransferStep::Open, "Không tìm thấy file: "},
    {FileCommand::Delete, Over::Sftp, TransferStep::RemoveFolder,
     "Lỗi xoá thư mục. Thư mục phải trống: "},
    {FileCommand::Delete, Over::Sftp, TransferStep::RemoveFile, "Lỗi xoá file: "},

    {FileCommand::CreateDir, Over::Ftp, TransferStep::Remote, "Lỗi tạo thư mục FTP: "},
    {FileCommand::CreateDir, Over::Sftp, TransferStep::Remote, "Lỗi tạo thư mục SFTP: "},
};

// The command's answer to a failure of `transport` on `path`.
Error word(FileCommand command, const FileTransport& transport, const TransferError& failure,
           const std::string& path) {
  const Over over = transport.protocol() == Protocol::Ftp ? Over::Ftp : Over::Sftp;
  for (const Wording& w : kWordings) {
    if (w.command != command || w.step != failure.step || (w.over != over && w.over != Over::Both))
      continue;
    std::string text = w.text;
    if (const size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, path);
    return make_error(text + failure.text);
  }
  return make_error(failure.text);
}

}  // namespace

Result<std::string> test_server_connection(const base::Context& app, std::optional<std::string> id,
                                           std::string host, uint16_t port, std::string protocol,
                                           std::string username,
                                           std::optional<std::string> password) {
  std::string secret = password.value_or(std::string());
  if (secret.empty() && id && !id->empty()) {
    auto stored = vault::find_server(app, *id);
    if (stored) {
      secret = stored->password;
    } else if (stored.error() != vault::kServerNotFound) {
      return stored.take_error();  // a stored password that does not unseal here
    }
  }
  const std::string address = host + ":" + std::to_string(port);
  if (protocol == "ftp") {
    auto ftp = FtpClient::connect(host, port);
    if (!ftp) return make_error("Lỗi kết nối FTP tới " + address + ": " + ftp.error());
    if (auto login = ftp->login(username, secret); !login) {
      return make_error("Sai Username/Password FTP: " + login.error());
    }
    ftp->quit();
    return std::string("Kết nối FTP thành công!");
  }
  if (protocol != "ssh" && protocol != "sftp") {
    return make_error("Giao thức " + protocol + " chưa được hỗ trợ để test");
  }
  auto opened = SshConnection::open(app, host, port);
  if (!opened) {
    return make_error(
        describe(opened.error(), {"Lỗi kết nối TCP tới SSH " + address + ": ",
                                  "Lỗi khởi tạo phiên SSH: ", "Lỗi Handshake SSH: "}));
  }
  SshConnection connection = std::move(opened).value();
  if (auto login = connection.authenticate_password(username, secret); !login) {
    return make_error("Sai Username/Password SSH: " + login.error());
  }
  return "Kết nối " + upper(protocol) + " thành công!";
}

Result<std::vector<FileEntry>> list_remote_dir(const base::Context& app, std::string server_id,
                                               std::string path) {
  auto server = find_remote_server(app, server_id, FileCommand::List);
  if (!server) return server.take_error();
  auto transport = open_remote_session(app, *server, FileCommand::List);
  if (!transport) return transport.take_error();
  const std::string folder = path.empty() ? std::string("/") : path;
  auto listed = (*transport)->list(folder);
  if (!listed) return word(FileCommand::List, **transport, listed.error(), folder);
  (*transport)->finish();
  std::vector<FileEntry> entries = std::move(listed).value();
  sort_file_entries(entries);
  return entries;
}

Result<std::string> upload_file(const base::Context& app, std::string server_id,
                                std::string local_path, std::string remote_path) {
  auto server = find_remote_server(app, server_id, FileCommand::Upload);
  if (!server) return server.take_error();
  // Opened before connecting; read piece by piece while the bytes go out.
  auto local = base::open_regular_file(local_path);
  if (!local) return make_error("Lỗi mở file local: " + local.error());
  auto at_open = base::file_info(local->get());
  if (!at_open) return make_error("Lỗi đọc file local: " + at_open.error().text());
  auto transport = open_remote_session(app, *server, FileCommand::Upload);
  if (!transport) return transport.take_error();
  const ByteSource source = unchanged_file_source(local->get(), *at_open, local_path);
  if (auto written = (*transport)->write(remote_path, source); !written) {
    return word(FileCommand::Upload, **transport, written.error(), remote_path);
  }
  (*transport)->finish();
  return std::string("Tải lên thành công");
}

Result<std::string> download_file(const base::Context& app, std::string server_id,
                                  std::string remote_path, std::string local_path) {
  // The page joins a listed name to the chosen folder: a path that climbs
  // out of it is refused, whatever the server listed.
  if (auto plain = refuse_dot_parts(local_path); !plain) return plain.take_error();
  auto server = find_remote_server(app, server_id, FileCommand::Download);
  if (!server) return server.take_error();
  auto transport = open_remote_session(app, *server, FileCommand::Download);
  if (!transport) return transport.take_error();
  DownloadTarget target{fs::path(local_path)};
  if (auto received = (*transport)->read_into(remote_path, target); !received) {
    return word(FileCommand::Download, **transport, received.error(), remote_path);
  }
  if (Status committed = target.commit(); !committed) {
    return word(FileCommand::Download, **transport, {TransferStep::Local, committed.error()},
                remote_path);
  }
  (*transport)->finish();
  return std::string("Tải về thành công");
}

Result<std::string> delete_remote(const base::Context& app, std::string server_id,
                                  std::string path) {
  auto server = find_remote_server(app, server_id, FileCommand::Delete);
  if (!server) return server.take_error();
  auto transport = open_remote_session(app, *server, FileCommand::Delete);
  if (!transport) return transport.take_error();
  if (auto removed = (*transport)->remove(path); !removed) {
    return word(FileCommand::Delete, **transport, removed.error(), path);
  }
  (*transport)->finish();
  return std::string("Đã xoá thành công");
}

Result<std::string> create_remote_dir(const base::Context& app, std::string server_id,
                                      std::string path) {
  auto server = find_remote_server(app, server_id, FileCommand::CreateDir);
  if (!server) return server.take_error();
  auto transport = open_remote_session(app, *server, FileCommand::CreateDir);
  if (!transport) return transport.take_error();
  if (auto made = (*transport)->make_folder(path); !made) {
    return word(FileCommand::CreateDir, **transport, made.error(), path);
  }
  (*transport)->finish();
  return std::string("Tạo thư mục thành công");
}

}  // namespace varnoke::remote
