#include "remote/remote.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/local_file.h"
#include "base/unique_fd.h"
#include "remote/download_target.h"
#include "remote/ftp_listing.h"
#include "remote/session.h"
#include "remote/sftp_download.h"
#include "vault/store.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Result<std::string> test_server_connection(const base::Context& ctx, std::optional<std::string> id,
                                           std::string host, uint16_t port, std::string protocol,
                                           std::string username,
                                           std::optional<std::string> password) {
  std::string secret = password.value_or(std::string());
  if (secret.empty() && id && !id->empty()) {
    auto stored = vault::find_server(ctx, *id);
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
  auto opened = SshConnection::open(ctx, host, port);
  if (auto* failure = std::get_if<SshFailure>(&opened)) {
    switch (failure->step) {
      case SshStep::Connect:
        return make_error("Lỗi kết nối TCP tới SSH " + address + ": " + failure->cause);
      case SshStep::Session:
        return make_error("Lỗi khởi tạo phiên SSH: " + failure->cause);
      case SshStep::Handshake:
        return make_error("Lỗi Handshake SSH: " + failure->cause);
    }
  }
  auto& connection = std::get<SshConnection>(opened);
  if (auto login = connection.authenticate_password(username, secret); !login) {
    return make_error("Sai Username/Password SSH: " + login.error());
  }
  return "Kết nối " + upper(protocol) + " thành công!";
}

Result<std::vector<FileEntry>> list_remote_dir(const base::Context& ctx, std::string server_id,
                                               std::string path) {
  auto server = find_remote_server(ctx, server_id, FileCommand::List);
  if (!server) return server.take_error();
  auto session = open_remote_session(ctx, *server, FileCommand::List);
  if (!session) return session.take_error();
  const std::string folder = path.empty() ? std::string("/") : path;
  std::vector<FileEntry> entries;
  if (auto* ftp = std::get_if<FtpClient>(&*session)) {
    if (auto cwd = ftp->command("CWD " + folder, {250}); !cwd) {
      return make_error("Không thể truy cập thư mục " + folder + ": " + cwd.error());
    }
    FtpListingReader reader;
    auto listed = ftp->list([&](std::string_view bytes) { return reader.feed(bytes); });
    if (listed) listed = reader.finish();
    if (!listed) return make_error("Lỗi đọc thư mục FTP: " + listed.error());
    entries.reserve(reader.entries().size());
    for (FtpListEntry& parsed : reader.entries()) {
      FileEntry entry;
      entry.path = join_path(folder, parsed.name);
      entry.name = std::move(parsed.name);
      entry.is_dir = parsed.is_dir;
      entry.size = parsed.size;
      entries.push_back(std::move(entry));
    }
    ftp->quit();
  } else {
    auto listed = std::get<SftpSession>(*session).list(folder);
    if (!listed) return make_error("Lỗi đọc thư mục " + folder + ": " + listed.error());
    entries = std::move(*listed);
  }
  sort_file_entries(entries);
  return entries;
}

Result<std::string> upload_file(const base::Context& ctx, std::string server_id,
                                std::string local_path, std::string remote_path) {
  auto server = find_remote_server(ctx, server_id, FileCommand::Upload);
  if (!server) return server.take_error();
  // Opened before connecting; read piece by piece while the bytes go out.
  auto local = base::open_regular_file(local_path);
  if (!local) return make_error("Lỗi mở file local: " + local.error());
  const int fd = local->get();
  auto at_open = base::file_info(fd);
  if (!at_open) return make_error("Lỗi đọc file local: " + at_open.error().text());
  auto session = open_remote_session(ctx, *server, FileCommand::Upload);
  if (!session) return session.take_error();
  // Exactly the bytes the file held when it was opened go out, and it must
  // hold them still at the end: a file cut or rewritten meanwhile (a log
  // being rotated) would arrive as a file that never existed.
  std::optional<std::string> read_failure;
  uint64_t sent = 0;
  auto fail = [&](std::string text) -> Result<size_t> {
    read_failure = text;
    return make_error(std::move(text));
  };
  const std::string changed = "file đã bị thay đổi trong lúc tải lên: " + local_path;
  ByteSource source = [&](char* buffer, size_t size) -> Result<size_t> {
    const uint64_t left = at_open->size - sent;
    if (left == 0) {
      auto now = base::file_info(fd);
      if (!now) return fail(now.error().text());
      if (now->size != at_open->size || now->changed_nanoseconds != at_open->changed_nanoseconds) {
        return fail(changed);
      }
      return size_t{0};
    }
    auto got = base::read_some(fd, buffer, static_cast<size_t>(std::min<uint64_t>(size, left)));
    if (!got) return fail(got.error().text());
    if (*got == 0) return fail(changed);  // it ends before its size at the open
    sent += *got;
    return *got;
  };
  if (auto* ftp = std::get_if<FtpClient>(&*session)) {
    if (auto binary = ftp->command("TYPE I", {200}); !binary) {
      return make_error("Lỗi set chế độ Binary: " + binary.error());
    }
    if (auto stored = ftp->store(remote_path, source); !stored) {
      if (read_failure) return make_error("Lỗi đọc file local: " + *read_failure);
      return make_error("Lỗi tải lên FTP: " + stored.error());
    }
    ftp->quit();
  } else {
    TransferStep failed = TransferStep::Open;
    auto written = std::get<SftpSession>(*session).write_file(remote_path, source, &failed);
    if (!written) {
      switch (failed) {
        case TransferStep::Open:
          return make_error("Không thể ghi file " + remote_path + ": " + written.error());
        case TransferStep::Local:
          return make_error("Lỗi đọc file local: " + written.error());
        case TransferStep::Remote:
          return make_error("Lỗi đẩy dữ liệu: " + written.error());
      }
    }
  }
  return std::string("Tải lên thành công");
}

Result<std::string> download_file(const base::Context& ctx, std::string server_id,
                                  std::string remote_path, std::string local_path) {
  // The page joins a listed name to the chosen folder: a path that climbs
  // out of it is refused, whatever the server listed.
  if (auto plain = refuse_dot_parts(local_path); !plain) return plain.take_error();
  auto server = find_remote_server(ctx, server_id, FileCommand::Download);
  if (!server) return server.take_error();
  // What killed downloads (and writes) left in the folder goes first.
  base::remove_orphaned_temporaries(fs::path(local_path).parent_path());
  auto session = open_remote_session(ctx, *server, FileCommand::Download);
  if (!session) return session.take_error();
  auto* ftp = std::get_if<FtpClient>(&*session);
  if (ftp != nullptr) {
    if (auto binary = ftp->command("TYPE I", {200}); !binary) {
      return make_error("Lỗi set chế độ Binary: " + binary.error());
    }
  }
  DownloadTarget target{fs::path(local_path)};
  if (ftp != nullptr) {
    // The size the server states, where it states one: a transfer that ends
    // short of it was cut, whatever the closing reply says.
    const auto expected = ftp->size(remote_path);
    std::optional<std::string> write_failure;
    uint64_t received = 0;
    ByteSink sink = [&, to_file = target.sink_from(0)](std::string_view bytes) -> Status {
      Status written = to_file(bytes);
      if (!written) write_failure = written.error();
      received += bytes.size();
      return written;
    };
    if (auto retrieved = ftp->retrieve(remote_path, sink); !retrieved) {
      if (write_failure) return make_error("Lỗi ghi file local: " + *write_failure);
      return make_error("Lỗi tải file FTP: " + retrieved.error());
    }
    if (expected && received < *expected) {
      return make_error("Lỗi tải file FTP: chỉ nhận được " + std::to_string(received) + " trên " +
                        std::to_string(*expected) + " byte của file");
    }
  } else {
    TransferStep failed = TransferStep::Open;
    auto received =
        download_sftp(ctx, *server, std::get<SftpSession>(*session), remote_path, target, &failed);
    if (!received) {
      switch (failed) {
        case TransferStep::Open:
          return make_error("Lỗi mở file remote: " + received.error());
        case TransferStep::Local:
          return make_error("Lỗi ghi file local: " + received.error());
        case TransferStep::Remote:
          return make_error("Lỗi đọc dữ liệu: " + received.error());
      }
    }
  }
  if (Status committed = target.commit(); !committed)
    return make_error("Lỗi ghi file local: " + committed.error());
  if (ftp != nullptr) ftp->quit();
  return std::string("Tải về thành công");
}

Result<std::string> delete_remote(const base::Context& ctx, std::string server_id,
                                  std::string path) {
  auto server = find_remote_server(ctx, server_id, FileCommand::Delete);
  if (!server) return server.take_error();
  auto session = open_remote_session(ctx, *server, FileCommand::Delete);
  if (!session) return session.take_error();
  if (auto* ftp = std::get_if<FtpClient>(&*session)) {
    if (!ftp->command("DELE " + path, {250})) {
      if (auto removed = ftp->command("RMD " + path, {250}); !removed) {
        return make_error("Lỗi xoá thư mục từ FTP: " + removed.error());
      }
    }
    ftp->quit();
    return std::string("Đã xoá thành công");
  }
  auto& sftp = std::get<SftpSession>(*session);
  auto folder = sftp.is_folder(path);
  if (!folder) return make_error("Không tìm thấy file: " + folder.error());
  if (*folder) {
    if (auto removed = sftp.remove_folder(path); !removed) {
      return make_error("Lỗi xoá thư mục. Thư mục phải trống: " + removed.error());
    }
  } else if (auto removed = sftp.remove_file(path); !removed) {
    return make_error("Lỗi xoá file: " + removed.error());
  }
  return std::string("Đã xoá thành công");
}

Result<std::string> create_remote_dir(const base::Context& ctx, std::string server_id,
                                      std::string path) {
  auto server = find_remote_server(ctx, server_id, FileCommand::CreateDir);
  if (!server) return server.take_error();
  auto session = open_remote_session(ctx, *server, FileCommand::CreateDir);
  if (!session) return session.take_error();
  if (auto* ftp = std::get_if<FtpClient>(&*session)) {
    if (auto made = ftp->command("MKD " + path, {257}); !made) {
      return make_error("Lỗi tạo thư mục FTP: " + made.error());
    }
    ftp->quit();
  } else if (auto made = std::get<SftpSession>(*session).make_folder(path); !made) {
    return make_error("Lỗi tạo thư mục SFTP: " + made.error());
  }
  return std::string("Tạo thư mục thành công");
}

}  // namespace varnoke::remote
