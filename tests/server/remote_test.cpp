// Vault servers reached for real: OpenSSH's sshd and vsftpd started on
// loopback ports, driven through the runner (connection tests, host keys,
// listings, transfers, deletions, folders, time-outs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netinet/in.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

constexpr uint16_t kSshPort = 22122;
constexpr uint16_t kFtpPort = 22121;
constexpr uint16_t kFtpPassivePorts = 22130;  // to 22149

// Every byte value, then a longer pseudo-random tail.
std::string all_bytes(size_t size) {
  std::string data;
  data.reserve(size);
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  uint32_t x = 2463534242u;
  while (data.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data.push_back(static_cast<char>(x & 0xff));
  }
  data.resize(size);
  return data;
}

// A listening socket that accepts connections and never says a word.
struct SilentServer {
  base::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  uint16_t port = 0;
  SilentServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd.get(), 8), 0);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
};

// A loopback port that nothing listens on.
uint16_t refused_port() {
  SilentServer bound;  // bound, then closed: the port is free again
  return bound.port;
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM").
long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  ADD_FAILURE() << "no " << field << " for " << pid;
  return 0;
}

// Starts the peak of the process's resident memory (VmHWM) afresh.
void reset_peak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

struct Remote {
  TestInstall site{"varnoke-remote"};
  std::unique_ptr<Invoker> runner = site.runner();
  fs::path local = site.root / "local";

  Remote() { fs::create_directories(local); }

  // Adds a vault server and answers its id.
  std::string add(const std::string& name, const std::string& protocol, uint16_t port,
                  const std::string& user, const Json& password, const Json& key = nullptr) {
    Json server{{"id", ""},
                {"name", name},
                {"host", "127.0.0.1"},
                {"port", port},
                {"protocol", protocol},
                {"username", user},
                {"password", password},
                {"ssh_key", key}};
    EXPECT_EQ(runner->value("add_server", {{"server", server}}), "Thêm thành công");
    return runner->value("get_servers").back()["id"];
  }
  Json test_args(const std::string& protocol, uint16_t port, const std::string& user,
                 const Json& password) {
    return {{"host", "127.0.0.1"},
            {"port", port},
            {"protocol", protocol},
            {"username", user},
            {"password", password}};
  }
  Json list(const std::string& id, const std::string& path) {
    return runner->value("list_remote_dir", {{"serverId", id}, {"path", path}});
  }
  std::vector<std::string> names(const std::string& id, const std::string& path) {
    std::vector<std::string> out;
    for (const Json& e : list(id, path)) out.push_back(e["name"]);
    return out;
  }
  Json call(const std::string& cmd, const std::string& id, Json args) {
    args["serverId"] = id;
    return runner->call(cmd, args);
  }
};

std::string error_of(const Json& answer) {
  EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
  return answer.value("error", "");
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The file commands that every protocol must get right, on the server folder
// `base` as the server names it.
void exercise_files(Remote& r, const std::string& id, const std::string& base,
                    const fs::path& on_disk) {
  // Listing order: folders first, then names without regard to case.
  fs::create_directories(on_disk / "zeta");
  write_file(on_disk / "b.txt", "bb");
  write_file(on_disk / "A.txt", "a");
  EXPECT_EQ(r.names(id, base), (std::vector<std::string>{"zeta", "A.txt", "b.txt"}));
  const Json listed = r.list(id, base + "/");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["path"], base + "/zeta");
  EXPECT_EQ(listed[0]["isDir"], true);
  EXPECT_EQ(listed[2]["path"], base + "/b.txt");
  EXPECT_EQ(listed[2]["size"], 2);
  EXPECT_EQ(r.list(id, base), listed);

  // Odd names round-trip exactly as listed.
  for (const std::string name :
       {"my  notes.txt", "back\\slash", "quo\"te's", "Hà Nội.txt", "..dots"}) {
    SCOPED_TRACE(name);
    const std::string content = "content of " + name;
    write_file(r.local / "up.bin", content);
    const std::string remote = base + "/" + name;
    EXPECT_EQ(
        r.call("upload_file", id,
               {{"localPath", (r.local / "up.bin").string()}, {"remotePath", remote}})["value"],
        "Tải lên thành công");
    EXPECT_EQ(read_file(on_disk / name), content);
    bool found = false;
    for (const Json& e : r.list(id, base)) {
      if (e["name"] == name) {
        found = true;
        EXPECT_EQ(e["path"], remote);
      }
    }
    EXPECT_TRUE(found);
    const fs::path back = r.local / "back" / name;
    EXPECT_EQ(r.call("download_file", id,
                     {{"remotePath", remote}, {"localPath", back.string()}})["value"],
              "Tải về thành công");
    EXPECT_EQ(read_file(back), content);
    EXPECT_EQ(r.call("delete_remote", id, {{"path", remote}})["value"], "Đã xoá thành công");
    EXPECT_FALSE(fs::exists(on_disk / name));
  }

  // Every byte value, and a large file, both ways; an empty file; a
  // download into folders that do not exist yet.
  for (size_t size : {size_t{256}, size_t{50} * 1024 * 1024, size_t{0}}) {
    SCOPED_TRACE(size);
    const std::string data = all_bytes(size);
    write_file(r.local / "big.bin", data);
    EXPECT_EQ(r.call("upload_file", id,
                     {{"localPath", (r.local / "big.bin").string()},
                      {"remotePath", base + "/big.bin"}})["value"],
              "Tải lên thành công");
    EXPECT_TRUE(read_file(on_disk / "big.bin") == data);
    const fs::path back = r.local / "new" / "folder" / "big.bin";
    EXPECT_EQ(r.call("download_file", id,
                     {{"remotePath", base + "/big.bin"}, {"localPath", back.string()}})["value"],
              "Tải về thành công");
    EXPECT_TRUE(read_file(back) == data);
  }

  // An upload of a file that does not exist connects to nothing.
  const std::string missing = (r.local / "missing.bin").string();
  EXPECT_TRUE(starts_with(
      error_of(r.call("upload_file", id, {{"localPath", missing}, {"remotePath", base + "/x"}})),
      "Lỗi mở file local: No such file or directory (os error 2)"));
  EXPECT_EQ(error_of(r.call("upload_file", "nope",
                            {{"localPath", missing}, {"remotePath", base + "/x"}})),
            "Không tìm thấy Máy Chủ");

  // A failed download leaves no file behind.
  const fs::path never = r.local / "never" / "x.bin";
  EXPECT_FALSE(r.call("download_file", id,
                      {{"remotePath", base + "/no-such-file"}, {"localPath", never.string()}})
                   .value("ok", true));
  EXPECT_FALSE(fs::exists(never));

  // Folders: made once; deleted only when empty.
  EXPECT_EQ(r.call("create_remote_dir", id, {{"path", base + "/made"}})["value"],
            "Tạo thư mục thành công");
  EXPECT_TRUE(fs::is_directory(on_disk / "made"));
  EXPECT_FALSE(r.call("create_remote_dir", id, {{"path", base + "/made"}}).value("ok", true));
  EXPECT_FALSE(r.call("create_remote_dir", id, {{"path", base + "/no/parent"}}).value("ok", true));
  write_file(on_disk / "made" / "inside.txt", "x");
  EXPECT_FALSE(r.call("delete_remote", id, {{"path", base + "/made"}}).value("ok", true));
  EXPECT_TRUE(fs::exists(on_disk / "made" / "inside.txt"));
  fs::remove(on_disk / "made" / "inside.txt");
  EXPECT_EQ(r.call("delete_remote", id, {{"path", base + "/made"}})["value"], "Đã xoá thành công");
  EXPECT_FALSE(fs::exists(on_disk / "made"));

  EXPECT_EQ(error_of(r.runner->call("list_remote_dir", {{"serverId", "nope"}, {"path", "/"}})),
            "Không tìm thấy Máy Chủ trong Két Sắt.");
}

TEST(RemoteSftp, ConnectionTestsAndHostKeys) {
  SshServer sshd(kSshPort);
  Remote r;
  const uint16_t port = sshd.port();

  EXPECT_EQ(r.runner->error("test_server_connection", r.test_args("FTP", port, sshd.user(), "x")),
            "Giao thức FTP chưa được hỗ trợ để test");
  const uint16_t closed = refused_port();
  EXPECT_EQ(r.runner->error("test_server_connection", r.test_args("ssh", closed, sshd.user(), "x")),
            "Lỗi kết nối TCP tới SSH 127.0.0.1:" + std::to_string(closed) +
                ": Connection refused (os error 111)");
  EXPECT_TRUE(starts_with(
      r.runner->error("test_server_connection", r.test_args("sftp", port, sshd.user(), "wrong")),
      "Sai Username/Password SSH: [Session(-18)] "));

  // The first contact recorded the host key, privately.
  const fs::path known_hosts = r.site.data / "known_hosts";
  const std::string recorded = read_file(known_hosts);
  EXPECT_EQ(recorded.rfind("[127.0.0.1]:" + std::to_string(port) + " ssh-ed25519 ", 0), 0u)
      << recorded;
  struct stat st {};
  ASSERT_EQ(::stat(known_hosts.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  if (sshd.password()) {
    EXPECT_EQ(r.runner->value("test_server_connection",
                              r.test_args("sftp", port, sshd.user(), *sshd.password())),
              "Kết nối SFTP thành công!");
    EXPECT_EQ(r.runner->value("test_server_connection",
                              r.test_args("ssh", port, sshd.user(), *sshd.password())),
              "Kết nối SSH thành công!");
    // An empty typed password takes the stored one of the server named by id.
    const std::string id = r.add("stored", "ssh", port, sshd.user(), *sshd.password());
    Json args = r.test_args("ssh", port, sshd.user(), "");
    args["id"] = id;
    EXPECT_EQ(r.runner->value("test_server_connection", args), "Kết nối SSH thành công!");
    args["id"] = "unknown";
    EXPECT_TRUE(starts_with(r.runner->error("test_server_connection", args),
                            "Sai Username/Password SSH: "));
  }
  EXPECT_EQ(read_file(known_hosts), recorded);

  // A changed host key is refused before any login, on every path.
  sshd.change_host_key();
  const std::string key_id = r.add("key", "sftp", port, sshd.user(), nullptr, sshd.private_key());
  const std::string refused =
      r.runner->error("test_server_connection", r.test_args("ssh", port, sshd.user(), "x"));
  EXPECT_TRUE(starts_with(refused, "Lỗi Handshake SSH: host key changed for 127.0.0.1:" +
                                       std::to_string(port) + ": recorded SHA256:"))
      << refused;
  EXPECT_NE(refused.find(", offered SHA256:"), std::string::npos) << refused;
  // The same text says how to accept the new key.
  const std::string how = "; to accept the new key, remove line 1 of " + known_hosts.string();
  EXPECT_EQ(refused.substr(refused.size() - std::min(refused.size(), how.size())), how) << refused;
  EXPECT_TRUE(starts_with(
      error_of(r.runner->call("list_remote_dir", {{"serverId", key_id}, {"path", "/"}})),
      "Lỗi Handshake: host key changed for 127.0.0.1:"));
  EXPECT_EQ(read_file(known_hosts), recorded);

  // A key of a type the SSH library cannot use is refused the same way, with
  // both fingerprints.
  const std::string recorded_text = refused.substr(0, refused.find(", offered "));
  sshd.change_host_key("rsa");
  const std::string rsa =
      r.runner->error("test_server_connection", r.test_args("ssh", port, sshd.user(), "x"));
  EXPECT_EQ(rsa, recorded_text + ", offered " + sshd.host_key_fingerprint() + how) << rsa;
  EXPECT_EQ(read_file(known_hosts), recorded);
}

TEST(RemoteSftp, FilesWithAStoredKey) {
  SshServer sshd(kSshPort);
  Remote r;
  const std::string id =
      r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key());
  exercise_files(r, id, sshd.files().string(), sshd.files());

  // An empty path lists the root.
  bool has_etc = false;
  for (const Json& e : r.list(id, "")) has_etc = has_etc || e["path"] == "/etc";
  EXPECT_TRUE(has_etc);

  // A link to a folder lists as a file; the folder itself is not followed.
  fs::create_directories(sshd.files() / "target");
  fs::create_symlink(sshd.files() / "target", sshd.files() / "link");
  for (const Json& e : r.list(id, sshd.files().string())) {
    if (e["name"] == "link") {
      EXPECT_EQ(e["isDir"], false);
    }
  }

  // SFTP's own failure texts.
  const std::string base = sshd.files().string();
  EXPECT_TRUE(starts_with(error_of(r.call("delete_remote", id, {{"path", base + "/none"}})),
                          "Không tìm thấy file: [SFTP(2)] no such file"));
  EXPECT_TRUE(starts_with(error_of(r.call("create_remote_dir", id, {{"path", base + "/a/b"}})),
                          "Lỗi tạo thư mục SFTP: "));
  EXPECT_TRUE(starts_with(
      error_of(r.call("download_file", id,
                      {{"remotePath", base + "/none"}, {"localPath", (r.local / "n").string()}})),
      "Lỗi mở file remote: [SFTP(2)] no such file"));
  EXPECT_TRUE(starts_with(
      error_of(r.runner->call("list_remote_dir", {{"serverId", id}, {"path", base + "/none"}})),
      "Lỗi đọc thư mục " + base + "/none: "));

  // A link is followed to learn what it points at, and removed as a link: a
  // link to a file goes with its target kept, a link to a folder is refused.
  write_file(sshd.files() / "kept.txt", "k");
  fs::create_symlink(sshd.files() / "kept.txt", sshd.files() / "file-link");
  EXPECT_EQ(r.call("delete_remote", id, {{"path", base + "/file-link"}})["value"],
            "Đã xoá thành công");
  EXPECT_FALSE(fs::exists(fs::symlink_status(sshd.files() / "file-link")));
  EXPECT_EQ(read_file(sshd.files() / "kept.txt"), "k");
  EXPECT_TRUE(starts_with(error_of(r.call("delete_remote", id, {{"path", base + "/link"}})),
                          "Lỗi xoá thư mục. Thư mục phải trống: "));
  EXPECT_TRUE(fs::is_directory(sshd.files() / "target"));

  // A key the server refuses, with no password to fall back on.
  const std::string refused =
      r.add("other", "ssh", sshd.port(), sshd.user(), nullptr, sshd.other_key());
  EXPECT_TRUE(starts_with(
      error_of(r.runner->call("list_remote_dir", {{"serverId", refused}, {"path", base}})),
      "Sai Username/Password/Key: [Session(-18)] "));
  EXPECT_TRUE(starts_with(error_of(r.call("create_remote_dir", refused, {{"path", base + "/q"}})),
                          "Lỗi Auth: [Session(-18)] "));
  const std::string upper = r.add("upper", "SFTP", sshd.port(), sshd.user(), nullptr);
  EXPECT_EQ(error_of(r.runner->call("list_remote_dir", {{"serverId", upper}, {"path", base}})),
            "Giao thức không được hỗ trợ");
  EXPECT_EQ(error_of(r.call("delete_remote", upper, {{"path", base}})), "Giao thức không hỗ trợ");
}

TEST(RemoteSftp, RefusedKeyFallsBackToThePassword) {
  SshServer sshd(kSshPort);
  if (!sshd.password()) GTEST_SKIP() << "the test user's password is not known";
  Remote r;
  const std::string id =
      r.add("both", "ssh", sshd.port(), sshd.user(), *sshd.password(), sshd.other_key());
  EXPECT_NO_THROW(r.list(id, sshd.files().string()));
  EXPECT_TRUE(r.runner->events().empty());
}

TEST(RemoteFtp, ConnectionTestAndFiles) {
  FtpServer ftpd(kFtpPort, kFtpPassivePorts);
  Remote r;
  EXPECT_EQ(r.runner->value("test_server_connection",
                            r.test_args("ftp", kFtpPort, "anonymous", "me@example.com")),
            "Kết nối FTP thành công!");
  EXPECT_EQ(r.runner->error("test_server_connection", r.test_args("ftp", kFtpPort, "bob", "pw")),
            "Sai Username/Password FTP: 530 This FTP server is anonymous only.");
  const uint16_t closed = refused_port();
  EXPECT_EQ(r.runner->error("test_server_connection", r.test_args("ftp", closed, "u", "p")),
            "Lỗi kết nối FTP tới 127.0.0.1:" + std::to_string(closed) +
                ": Connection refused (os error 111)");

  const std::string id = r.add("ftp", "ftp", kFtpPort, "anonymous", "me@example.com");
  exercise_files(r, id, ftpd.files().string(), ftpd.files());

  const std::string base = ftpd.files().string();
  EXPECT_EQ(r.list(id, base)[0]["size"], 0);  // a folder (SFTP gives its size attribute)
  // A link is listed under its own name, as over SFTP.
  fs::create_symlink("A.txt", ftpd.files() / "to a");
  bool link_listed = false;
  for (const Json& e : r.list(id, base)) {
    EXPECT_EQ(e["name"].get<std::string>().find(" -> "), std::string::npos) << e.dump();
    if (e["name"] == "to a") {
      link_listed = true;
      EXPECT_EQ(e["path"], base + "/to a");
    }
  }
  EXPECT_TRUE(link_listed);
  fs::remove(ftpd.files() / "to a");
  EXPECT_TRUE(starts_with(
      error_of(r.runner->call("list_remote_dir", {{"serverId", id}, {"path", base + "/none"}})),
      "Không thể truy cập thư mục " + base + "/none: 550 "));
  EXPECT_TRUE(starts_with(error_of(r.call("delete_remote", id, {{"path", base + "/none"}})),
                          "Lỗi xoá thư mục từ FTP: 550 "));
  EXPECT_TRUE(starts_with(
      error_of(r.call("download_file", id,
                      {{"remotePath", base + "/none"}, {"localPath", (r.local / "n").string()}})),
      "Lỗi tải file FTP: 550 "));
  EXPECT_TRUE(starts_with(error_of(r.call("create_remote_dir", id, {{"path", base + "/a/b"}})),
                          "Lỗi tạo thư mục FTP: 550 "));
  // A line break cannot smuggle a second command in.
  EXPECT_FALSE(r.call("create_remote_dir", id, {{"path", base + "/x\r\nDELE " + base + "/A.txt"}})
                   .value("ok", true));
  EXPECT_TRUE(fs::exists(ftpd.files() / "A.txt"));

  const std::string refused = r.add("bob", "ftp", kFtpPort, "bob", "pw");
  EXPECT_EQ(error_of(r.call("create_remote_dir", refused, {{"path", base + "/q"}})),
            "Sai Username/Password: 530 This FTP server is anonymous only.");
  EXPECT_EQ(error_of(r.runner->call("list_remote_dir", {{"serverId", refused}, {"path", base}})),
            "Sai Username/Password FTP: 530 This FTP server is anonymous only.");
}

// Only a regular file is uploaded: a named pipe, a device or a folder is
// refused before anything is read from it or any server is reached.
TEST(RemoteFiles, UploadsReadOnlyRegularFiles) {
  Remote r;
  const fs::path pipe = r.local / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const uint16_t closed = refused_port();
  const struct {
    std::string path;
    std::string kind;
  } sources[] = {
      {pipe.string(), "a named pipe"},
      {"/dev/zero", "a device"},
      {r.local.string(), "a folder"},
  };
  for (const std::string protocol : {"sftp", "ftp"}) {
    const std::string id = r.add(protocol, protocol, closed, "u", "p");
    for (const auto& source : sources) {
      SCOPED_TRACE(protocol + " " + source.path);
      EXPECT_EQ(
          error_of(r.call("upload_file", id, {{"localPath", source.path}, {"remotePath", "/x"}})),
          "Lỗi mở file local: not a regular file (" + source.kind + ")");
    }
  }
}

// What the server refuses in the middle of a transfer or at its end is an
// error, and a download that fails leaves the local file as it was.
TEST(RemoteSftp, FailuresOnEitherSide) {
  const std::string content = all_bytes(3 * 1024 * 1024);
  {
    // This server refuses every close and every read.
    SshServer sshd(kSshPort, "-P close,read");
    Remote r;
    const std::string id =
        r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key());
    const std::string base = sshd.files().string();
    write_file(r.local / "up.bin", content);
    const std::string closing = error_of(
        r.call("upload_file", id,
               {{"localPath", (r.local / "up.bin").string()}, {"remotePath", base + "/up.bin"}}));
    EXPECT_EQ(closing, "Lỗi đẩy dữ liệu: [SFTP(3)] permission denied");

    // A small file, and one large enough to come in two halves at once.
    for (const size_t size : {content.size(), size_t{40} * 1024 * 1024}) {
      SCOPED_TRACE(size);
      write_file(sshd.files() / "down.bin", all_bytes(size));
      const fs::path kept = r.local / "kept" / "down.bin";
      fs::create_directories(kept.parent_path());
      write_file(kept, "old");
      EXPECT_EQ(
          error_of(r.call("download_file", id,
                          {{"remotePath", base + "/down.bin"}, {"localPath", kept.string()}})),
          "Lỗi đọc dữ liệu: [SFTP(3)] permission denied");
      EXPECT_EQ(read_file(kept), "old");
      EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()),
                1);
    }
    EXPECT_EQ(r.runner->finish(), 0);
  }
  SshServer sshd(kSshPort);
  Remote r;
  const std::string id =
      r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key());
  const std::string base = sshd.files().string();
  write_file(r.local / "up.bin", content);
  const std::string up = (r.local / "up.bin").string();
  // A device that is always full: every write fails.
  EXPECT_TRUE(starts_with(
      error_of(r.call("upload_file", id, {{"localPath", up}, {"remotePath", "/dev/full"}})),
      "Lỗi đẩy dữ liệu: [SFTP("));
  EXPECT_EQ(error_of(r.call("upload_file", id,
                            {{"localPath", up}, {"remotePath", base + "/none/up.bin"}})),
            "Không thể ghi file " + base + "/none/up.bin: [SFTP(2)] no such file");

  // A local folder that cannot be made: a file stands in its way.
  write_file(sshd.files() / "down.bin", content);
  write_file(r.local / "plain", "p");
  EXPECT_EQ(error_of(r.call("download_file", id,
                            {{"remotePath", base + "/down.bin"},
                             {"localPath", (r.local / "plain" / "down.bin").string()}})),
            "Lỗi ghi file local: Not a directory (os error 20)");
  EXPECT_EQ(read_file(r.local / "plain"), "p");

  if (::geteuid() != 0) {
    fs::create_directories(sshd.files() / "locked");
    write_file(sshd.files() / "locked" / "f", "f");
    fs::permissions(sshd.files() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(error_of(r.call("delete_remote", id, {{"path", base + "/locked/f"}})),
              "Lỗi xoá file: [SFTP(3)] permission denied");
    fs::permissions(sshd.files() / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(sshd.files() / "locked" / "f"));
  }
  EXPECT_EQ(r.runner->finish(), 0);
}

// A file much larger than what a transfer holds goes up and comes back
// byte for byte, and the runner's memory hardly grows meanwhile.
TEST(RemoteTransfers, LargeFilesInBoundedMemory) {
  constexpr size_t kSize = 64 * 1024 * 1024;
  constexpr long kMostGrowthKb = 40 * 1024;
  SshServer sshd(kSshPort);
  FtpServer ftpd(kFtpPort, kFtpPassivePorts);
  // Memory the sanitizer holds back after a free would read as growth.
  std::string sanitizer = "quarantine_size_mb=0";
  if (const char* outer = std::getenv("ASAN_OPTIONS"); outer && *outer) {
    sanitizer = std::string(outer) + ":" + sanitizer;
  }
  Remote r;
  r.runner = r.site.runner({{"ASAN_OPTIONS", sanitizer}});
  const std::string data = all_bytes(kSize);
  write_file(r.local / "large.bin", data);
  const struct {
    std::string protocol;
    std::string id;
    fs::path files;
  } servers[] = {
      {"sftp", r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key()),
       sshd.files()},
      {"ftp", r.add("ftp", "ftp", kFtpPort, "anonymous", "me@example.com"), ftpd.files()},
  };
  const pid_t runner = r.runner->pid();
  for (const auto& server : servers) {
    SCOPED_TRACE(server.protocol);
    r.list(server.id, server.files.string());  // the connection's own memory, first
    const std::string remote = (server.files / "large.bin").string();
    const fs::path back = r.local / ("back-" + server.protocol + ".bin");

    long before = status_kb(runner, "VmRSS");
    reset_peak(runner);
    EXPECT_EQ(
        r.call("upload_file", server.id,
               {{"localPath", (r.local / "large.bin").string()}, {"remotePath", remote}})["value"],
        "Tải lên thành công");
    EXPECT_LT(status_kb(runner, "VmHWM") - before, kMostGrowthKb);
    EXPECT_TRUE(read_file(server.files / "large.bin") == data);

    before = status_kb(runner, "VmRSS");
    reset_peak(runner);
    EXPECT_EQ(r.call("download_file", server.id,
                     {{"remotePath", remote}, {"localPath", back.string()}})["value"],
              "Tải về thành công");
    EXPECT_LT(status_kb(runner, "VmHWM") - before, kMostGrowthKb);
    EXPECT_TRUE(read_file(back) == data);
    fs::remove(server.files / "large.bin");
  }
}

// Forwards the first connection made to it to a loopback port and closes
// every later one at once, as a firewall that lets a host in only once.
class OneConnectionProxy {
 public:
  explicit OneConnectionProxy(uint16_t target) : target_(target) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    stop_read_.reset(ends[0]);
    stop_write_.reset(ends[1]);
    thread_ = std::thread([this] { run(); });
  }
  ~OneConnectionProxy() {
    (void)::write(stop_write_.get(), "x", 1);
    thread_.join();
  }
  uint16_t port() const { return listener_.port; }
  int refused() const { return refused_; }

 private:
  void run() {
    base::UniqueFd client, server;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
      std::vector<pollfd> fds{{stop_read_.get(), POLLIN, 0}, {listener_.fd.get(), POLLIN, 0}};
      if (client) fds.push_back({client.get(), POLLIN, 0});
      if (server) fds.push_back({server.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) return;
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        base::UniqueFd accepted(::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client || !accepted) {
          ++refused_;  // closed as it goes out of scope
          continue;
        }
        client = std::move(accepted);
        server.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(target_);
        EXPECT_EQ(::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
                  0);
        continue;
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const int from = fds[i].fd, to = from == client.get() ? server.get() : client.get();
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n <= 0) {
          ::shutdown(to, SHUT_WR);
          return;
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = ::write(to, buffer.data() + sent, static_cast<size_t>(n - sent));
          if (w <= 0) return;
          sent += w;
        }
      }
    }
  }

  SilentServer listener_;
  uint16_t target_;
  base::UniqueFd stop_read_, stop_write_;
  std::atomic<int> refused_{0};
  std::thread thread_;
};

// A large file comes in two halves over two connections at once; where the
// second connection cannot be made, the first reads the whole file.
TEST(RemoteSftp, LargeDownloadsWhereOnlyOneConnectionIsLetIn) {
  SshServer sshd(kSshPort);
  OneConnectionProxy proxy(sshd.port());
  Remote r;
  const std::string id =
      r.add("sftp", "sftp", proxy.port(), sshd.user(), nullptr, sshd.private_key());
  const std::string data = all_bytes(40 * 1024 * 1024 + 3);
  write_file(sshd.files() / "large.bin", data);
  const fs::path back = r.local / "large.bin";
  EXPECT_EQ(r.call("download_file", id,
                   {{"remotePath", (sshd.files() / "large.bin").string()},
                    {"localPath", back.string()}})["value"],
            "Tải về thành công");
  EXPECT_EQ(proxy.refused(), 1);
  EXPECT_TRUE(read_file(back) == data);
  EXPECT_EQ(r.runner->finish(), 0);
}

TEST(RemoteTimeouts, SilentServersEndInATimeOut) {
  SilentServer silent;
  Remote r;
  Invoker second(r.site.options());
  // Both wait at once: one time-out's length for the two.
  auto ssh = std::async(std::launch::async, [&] {
    return r.runner->call("test_server_connection", r.test_args("ssh", silent.port, "u", "p"),
                          std::chrono::seconds(90));
  });
  const Json ftp = second.call("test_server_connection", r.test_args("ftp", silent.port, "u", "p"),
                               std::chrono::seconds(90));
  EXPECT_EQ(error_of(ftp), "Lỗi kết nối FTP tới 127.0.0.1:" + std::to_string(silent.port) +
                               ": Connection timed out (os error 110)");
  const std::string ssh_error = error_of(ssh.get());
  EXPECT_TRUE(starts_with(ssh_error, "Lỗi Handshake SSH: [Session(-")) << ssh_error;
}

}  // namespace
}  // namespace varnoke::test
