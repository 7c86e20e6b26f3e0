/*
 * Runs the connection test and the file commands against a vault server and words their failures
 * in Vietnamese. A file command finds the server, opens a fresh session through ServerAccess, does
 * its one operation on the transport, and calls finish only after that succeeded. Remote failures
 * travel as a TransferError with a step, and word() looks up command, protocol and step in
 * kWordings to build the answer. The free functions at the end build a RemoteCommands for one
 * call, so no session passes from one command to the next.
 */
#include "remote/remote.h"

#include <cctype>
#include <filesystem>

#include "base/fd_io.h"
#include "base/file_read.h"
#include "remote/download_target.h"
#include "remote/local_files.h"
#include "remote/opening.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

// Works byte by byte; the cast is needed because toupper is undefined for negative values other
// than EOF, which a plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The commands that answer a remote failure, as flags: a row may serve
// several.
enum Command : unsigned {
  kTest = 1u << 0,
  kList = 1u << 1,
  kUpload = 1u << 2,
  kDownload = 1u << 3,
  kDelete = 1u << 4,
  kCreateDir = 1u << 5,
};
// The bits add up to 62, without kTest (1). Rows write kFileCommands & ~kList for the commands
// besides the listing: 62 without 2 is 60.
constexpr unsigned kFileCommands = kList | kUpload | kDownload | kDelete | kCreateDir;

enum class Over { Ftp, Sftp, Both };

// How commands word a failure at one step, over one protocol or both; "{}"
// stands for what the command names (a path; for the connection test, the
// server's address, or its protocol when that is not spoken). The failure's
// own text follows.
struct Wording {
  unsigned commands;
  Over over;
  TransferStep step;
  // Ends in ": " where the failure's text is to follow; the NotFound and Protocol rows do not,
  // because those failures bring an empty text.
  const char* text;
};

// A row for one protocol is no gap to fill with Over::Both: the answers
// differ by protocol on purpose.
constexpr Wording kWordings[] = {
    {kList, Over::Both, TransferStep::NotFound, "Không tìm thấy Máy Chủ trong Két Sắt."},
    {kFileCommands & ~kList, Over::Both, TransferStep::NotFound, "Không tìm thấy Máy Chủ"},
    {kList, Over::Both, TransferStep::Protocol, "Giao thức không được hỗ trợ"},
    {kFileCommands & ~kList, Over::Both, TransferStep::Protocol, "Giao thức không hỗ trợ"},
    {kTest, Over::Both, TransferStep::Protocol, "Giao thức {} chưa được hỗ trợ để test"},

    {kFileCommands, Over::Ftp, TransferStep::Connect, "Lỗi kết nối FTP: "},
    {kTest, Over::Ftp, TransferStep::Connect, "Lỗi kết nối FTP tới {}: "},
    {(kFileCommands & ~kCreateDir) | kTest, Over::Ftp, TransferStep::Login,
     "Sai Username/Password FTP: "},
    {kCreateDir, Over::Ftp, TransferStep::Login, "Sai Username/Password: "},

    {kFileCommands, Over::Sftp, TransferStep::Connect, "Lỗi kết nối TCP: "},
    {kFileCommands, Over::Sftp, TransferStep::Session, "Lỗi phiên SSH: "},
    {kFileCommands, Over::Sftp, TransferStep::Handshake, "Lỗi Handshake: "},
    {kTest, Over::Sftp, TransferStep::Connect, "Lỗi kết nối TCP tới SSH {}: "},
    {kTest, Over::Sftp, TransferStep::Session, "Lỗi khởi tạo phiên SSH: "},
    {kTest, Over::Sftp, TransferStep::Handshake, "Lỗi Handshake SSH: "},
    {kList, Over::Sftp, TransferStep::Login, "Sai Username/Password/Key: "},
    {kFileCommands & ~kList, Over::Sftp, TransferStep::Login, "Lỗi Auth: "},
    {kTest, Over::Sftp, TransferStep::Login, "Sai Username/Password SSH: "},
    {kList | kUpload, Over::Sftp, TransferStep::Channel, "Không thể khởi tạo SFTP: "},
    {kDownload | kDelete | kCreateDir, Over::Sftp, TransferStep::Channel, "Lỗi SFTP: "},

    {kList, Over::Ftp, TransferStep::Open, "Không thể truy cập thư mục {}: "},
    {kList, Over::Ftp, TransferStep::Remote, "Lỗi đọc thư mục FTP: "},
    {kList, Over::Sftp, TransferStep::Remote, "Lỗi đọc thư mục {}: "},

    {kUpload, Over::Ftp, TransferStep::Setup, "Lỗi set chế độ Binary: "},
    {kUpload, Over::Ftp, TransferStep::Remote, "Lỗi tải lên FTP: "},
    {kUpload, Over::Sftp, TransferStep::Open, "Không thể ghi file {}: "},
    {kUpload, Over::Sftp, TransferStep::Remote, "Lỗi đẩy dữ liệu: "},
    {kUpload, Over::Both, TransferStep::Local, "Lỗi đọc file local: "},

    {kDownload, Over::Ftp, TransferStep::Setup, "Lỗi set chế độ Binary: "},
    {kDownload, Over::Ftp, TransferStep::Remote, "Lỗi tải file FTP: "},
    {kDownload, Over::Sftp, TransferStep::Open, "Lỗi mở file remote: "},
    {kDownload, Over::Sftp, TransferStep::Remote, "Lỗi đọc dữ liệu: "},
    {kDownload, Over::Both, TransferStep::Local, "Lỗi ghi file local: "},

    {kDelete, Over::Ftp, TransferStep::RemoveFolder, "Lỗi xoá thư mục từ FTP: "},
    {kDelete, Over::Sftp, TransferStep::Open, "Không tìm thấy file: "},
    {kDelete, Over::Sftp, TransferStep::RemoveFolder, "Lỗi xoá thư mục. Thư mục phải trống: "},
    {kDelete, Over::Sftp, TransferStep::RemoveFile, "Lỗi xoá file: "},

    {kCreateDir, Over::Ftp, TransferStep::Remote, "Lỗi tạo thư mục FTP: "},
    {kCreateDir, Over::Sftp, TransferStep::Remote, "Lỗi tạo thư mục SFTP: "},
};

// The command's answer to `failure` over `protocol` (none before the
// server's protocol is known), "{}" standing for `subject`. A failure no row
// words (the vault's own) is told as it is.
Error word(Command command, std::optional<Protocol> protocol, const TransferError& failure,
           const std::string& subject) {
  // A row for one protocol words only a failure over that protocol.
  const Over over = protocol && *protocol == Protocol::Ftp ? Over::Ftp : Over::Sftp;
  // The first row that fits answers, so of two rows sharing a command, protocol and step the later
  // one would never be used.
  for (const Wording& w : kWordings) {
    if ((w.commands & command) == 0 || w.step != failure.step) continue;
    // With no protocol, `over` has fallen back to Sftp, so the missing protocol must be tested
    // here too, or the failure would get a wording meant for SFTP.
    if (w.over != Over::Both && (!protocol || w.over != over)) continue;
    std::string text = w.text;
    // Filled before the failure's text is joined on, so braces in a server's message stay as they
    // are. For host "h" and port 21, "Lỗi kết nối FTP tới {}: " becomes "Lỗi kết nối FTP tới h:21:
    // ".
    if (const size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, subject);
    return make_error(text + failure.text);
  }
  return make_error(failure.text);
}

// A session opened for a command, or the command's answer to its failure.
Result<std::unique_ptr<FileTransport>> open_for(const ServerAccess& access, Command command,
                                                const std::string& server_id) {
  auto server = access.find(server_id);
  if (!server) return word(command, std::nullopt, server.error(), server_id);
  auto transport = access.open(*server);
  if (!transport) {
    // There is no transport to ask, so the protocol is worked out again from the record. An
    // unsupported one gives no value, and the Protocol rows, being for both, still fit.
    return word(command, protocol_of(server->server.protocol), transport.error(), server_id);
  }
  return std::move(transport).value();
}

}  // namespace

ServerAccess vault_access(const base::Context& app) {
  return {
      [&app](const std::string& id) { return find_remote_server(app, id); },
      [&app](const vault::ServerRecord& server) { return open_remote_session(app, server); },
      [&app](const vault::ServerRecord& server, const OpeningOptions& options) {
        return check_remote_login(app, server, options);
      },
  };
}

Result<std::string> RemoteCommands::test_connection(const vault::ServerRecord& server) {
  const vault::ServerCredential& credential = server.server;
  if (auto login = access_.check_login(server, {.password_only = true}); !login) {
    // An unsupported protocol is named by its text as given, since no address was tried; other
    // steps get the address, such as "h:22".
    const std::string subject = login.error().step == TransferStep::Protocol
                                    ? credential.protocol
                                    : credential.host + ":" + std::to_string(credential.port);
    return word(kTest, protocol_of(credential.protocol), login.error(), subject);
  }
  return "Kết nối " + upper(credential.protocol) + " thành công!";
}

Result<std::vector<FileEntry>> RemoteCommands::list(const std::string& server_id,
                                                    const std::string& path) {
  auto transport = open_for(access_, kList, server_id);
  if (!transport) return transport.take_error();
  FileTransport& files = **transport;
  // An empty path means the root, and a failure names this same folder, so its message shows "/"
  // rather than nothing.
  const std::string folder = path.empty() ? std::string("/") : path;
  auto listed = files.list(folder);
  if (!listed) return word(kList, files.protocol(), listed.error(), folder);
  files.finish();
  std::vector<FileEntry> entries = std::move(listed).value();
  sort_file_entries(entries);
  return entries;
}

Result<std::string> RemoteCommands::upload(const std::string& server_id,
                                           const std::string& local_path,
                                           const std::string& remote_path) {
  // open_for is not used because the local file is opened between the two steps: a missing server
  // is told first, then an unreadable local file, and neither costs a connection.
  auto server = access_.find(server_id);
  if (!server) return word(kUpload, std::nullopt, server.error(), server_id);
  // Opened before connecting; read piece by piece while the bytes go out.
  auto local = base::open_regular_file(local_path);
  if (!local) return make_error("Lỗi mở file local: " + local.error());
  // Taken from the open file rather than from its path, so it describes the file the bytes will
  // come from even if another is renamed over the path.
  auto at_open = base::file_info(local->get());
  if (!at_open) return make_error("Lỗi đọc file local: " + at_open.error().text());
  auto transport = access_.open(*server);
  if (!transport) {
    return word(kUpload, protocol_of(server->server.protocol), transport.error(), server_id);
  }
  FileTransport& files = **transport;
  // The source borrows the handle that `local` owns, so `local` must stay alive until write has
  // returned.
  const ByteSource source = unchanged_file_source(local->get(), *at_open, local_path);
  if (auto written = files.write(remote_path, source); !written) {
    return word(kUpload, files.protocol(), written.error(), remote_path);
  }
  files.finish();
  return std::string("Tải lên thành công");
}

Result<std::string> RemoteCommands::download(const std::string& server_id,
                                             const std::string& remote_path,
                                             const std::string& local_path) {
  // The page joins a listed name to the chosen folder: a path that climbs
  // out of it is refused, whatever the server listed.
  if (auto plain = refuse_dot_parts(local_path); !plain) return plain.take_error();
  auto transport = open_for(access_, kDownload, server_id);
  if (!transport) return transport.take_error();
  FileTransport& files = **transport;
  // Made only once the session is open, so a failed login returns before any local target exists.
  DownloadTarget target{fs::path(local_path)};
  if (auto received = files.read_into(remote_path, target); !received) {
    return word(kDownload, files.protocol(), received.error(), remote_path);
  }
  // Commit comes only after read_into reported success; a failed transfer returns earlier and
  // drops the target uncommitted.
  if (Status committed = target.commit(); !committed) {
    // A failed commit is given the Local step by hand, so that it is worded like a local write
    // that fails during the transfer.
    return word(kDownload, files.protocol(), {TransferStep::Local, committed.error()}, remote_path);
  }
  files.finish();
  return std::string("Tải về thành công");
}

Result<std::string> RemoteCommands::remove(const std::string& server_id, const std::string& path) {
  auto transport = open_for(access_, kDelete, server_id);
  if (!transport) return transport.take_error();
  FileTransport& files = **transport;
  // The step in the error picks the text: over SFTP, Open, RemoveFolder and RemoveFile each have
  // their own. No deletion text has "{}", so `path` is not filled in.
  if (auto removed = files.remove(path); !removed) {
    return word(kDelete, files.protocol(), removed.error(), path);
  }
  files.finish();
  return std::string("Đã xoá thành công");
}

Result<std::string> RemoteCommands::make_folder(const std::string& server_id,
                                                const std::string& path) {
  auto transport = open_for(access_, kCreateDir, server_id);
  if (!transport) return transport.take_error();
  FileTransport& files = **transport;
  if (auto made = files.make_folder(path); !made) {
    return word(kCreateDir, files.protocol(), made.error(), path);
  }
  files.finish();
  return std::string("Tạo thư mục thành công");
}

Result<std::string> test_server_connection(const base::Context& app, std::optional<std::string> id,
                                           std::string host, uint16_t port, std::string protocol,
                                           std::string username,
                                           std::optional<std::string> password) {
  vault::ServerRecord server;
  server.password = password.value_or(std::string());
  // A typed password wins; the stored one is fetched only when none was typed and an id is given,
  // as when a saved server is tested without entering its password again.
  if (server.password.empty() && id && !id->empty()) {
    auto stored = vault::find_server(app, *id);
    if (stored) {
      // Only the password is copied: host, port, protocol and username stay those of the call, so
      // changed values are what gets tested.
      server.password = stored->password;
    } else if (stored.error() != vault::kServerNotFound) {
      return stored.take_error();  // a stored password that does not unseal here
    }
  }
  server.server.host = std::move(host);
  server.server.port = port;
  server.server.protocol = std::move(protocol);
  server.server.username = std::move(username);
  return RemoteCommands(vault_access(app)).test_connection(server);
}

// The access built here lasts until the command returns and refers to `app`, which must live that
// long.
Result<std::vector<FileEntry>> list_remote_dir(const base::Context& app, std::string server_id,
                                               std::string path) {
  return RemoteCommands(vault_access(app)).list(server_id, path);
}

// Local path first, then remote; download_file takes them the other way round, and since both are
// strings a swap would still compile.
Result<std::string> upload_file(const base::Context& app, std::string server_id,
                                std::string local_path, std::string remote_path) {
  return RemoteCommands(vault_access(app)).upload(server_id, local_path, remote_path);
}

Result<std::string> download_file(const base::Context& app, std::string server_id,
                                  std::string remote_path, std::string local_path) {
  return RemoteCommands(vault_access(app)).download(server_id, remote_path, local_path);
}

// Serves files and folders alike: the caller does not say which `path` is, so the transport has to
// tell them apart.
Result<std::string> delete_remote(const base::Context& app, std::string server_id,
                                  std::string path) {
  return RemoteCommands(vault_access(app)).remove(server_id, path);
}

Result<std::string> create_remote_dir(const base::Context& app, std::string server_id,
                                      std::string path) {
  return RemoteCommands(vault_access(app)).make_folder(server_id, path);
}

}  // namespace varnoke::remote
