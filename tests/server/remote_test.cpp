// Vault servers reached for real: OpenSSH's sshd and vsftpd started on
// loopback ports, driven through the runner (connection tests, host keys,
// listings, transfers, deletions, folders, time-outs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <netinet/in.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/ftp_stub.h"
#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

constexpr uint16_t kSshPort = 22122;
constexpr uint16_t kFtpPort = 22121;
constexpr uint16_t kFtpPassivePorts = 22130;  // to 22149
constexpr uint16_t kOtherSshPort = 22124;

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
  uint16_t port = 0;
  base::UniqueFd fd = listen_on_loopback(&port);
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
  Json call(const std::string& cmd, const std::string& id, Json args,
            std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    args["serverId"] = id;
    return runner->call(cmd, args, timeout);
  }
};

std::string error_of(const Json& answer) {
  EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
  return answer.value("error", "");
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Downloads `remote_path` from an FTP stub sending "PWNED\n" (once, or
// without end) over an older local file, alone in its folder: `answer` is
// the error expected, or "" for a download, which then holds `bytes`. The
// call is given `wait` to answer.
void expect_stub_download(Remote& r, FtpStub::Script script, const std::string& remote_path,
                          const fs::path& target, const std::string& answer,
                          const std::string& bytes = "PWNED\n",
                          std::chrono::milliseconds wait = std::chrono::seconds(120)) {
  write_file(target, "old");
  script.file = "PWNED\n";
  FtpStub stub(std::move(script));
  const std::string id = r.add("stub", "ftp", stub.port(), "u", "p");
  const Json got = r.call("download_file", id,
                          {{"remotePath", remote_path}, {"localPath", target.string()}}, wait);
  if (answer.empty()) {
    EXPECT_EQ(got.value("value", ""), "Tải về thành công");
    EXPECT_EQ(read_file(target), bytes);
  } else {
    EXPECT_EQ(error_of(got), answer);
    EXPECT_EQ(read_file(target), "old");
  }
  // Nothing is left beside it (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
}

// A kernel file's text without the lines that change from one read to the
// next (/proc/cpuinfo's clock speeds).
std::string steady_lines(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!starts_with(line, "cpu MHz")) kept += line + "\n";
  }
  return kept;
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

  // Kernel files go up whole: one whose size is stated as 0 (/proc) is read
  // to its end, one whose size is only a placeholder (/sys) as far as it
  // reads.
  for (const fs::path kernel : {"/proc/cpuinfo", "/sys/devices/system/cpu/possible"}) {
    if (!fs::exists(kernel)) continue;
    SCOPED_TRACE(kernel.string());
    EXPECT_EQ(r.call("upload_file", id,
                     {{"localPath", kernel.string()}, {"remotePath", base + "/kernel"}})
                  .value("value", ""),
              "Tải lên thành công");
    EXPECT_EQ(steady_lines(read_file(on_disk / "kernel")), steady_lines(read_file(kernel)));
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
  EXPECT_FALSE(fs::exists(never.parent_path()));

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

  // A link is removed as a link, whatever it points at: its target and what
  // that holds stay.
  fs::create_directories(on_disk / "linked" / "inner");
  write_file(on_disk / "linked" / "inner" / "kept.txt", "k");
  write_file(on_disk / "linked.txt", "t");
  fs::create_directory_symlink("linked", on_disk / "folder-link");
  fs::create_symlink("linked.txt", on_disk / "file-link");
  for (const std::string link : {"folder-link", "file-link"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(r.call("delete_remote", id, {{"path", base + "/" + link}}).value("value", ""),
              "Đã xoá thành công");
    EXPECT_FALSE(fs::exists(fs::symlink_status(on_disk / link)));
  }
  EXPECT_EQ(read_file(on_disk / "linked" / "inner" / "kept.txt"), "k");
  EXPECT_EQ(read_file(on_disk / "linked.txt"), "t");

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

  // A file whose stated size is only a placeholder (4096 for each file under
  // /sys, stated again at the end) comes as it reads.
  const fs::path placeholder = "/sys/devices/system/cpu/possible";
  if (fs::exists(placeholder)) {
    const fs::path got = r.local / "possible";
    EXPECT_EQ(r.call("download_file", id,
                     {{"remotePath", placeholder.string()}, {"localPath", got.string()}})
                  .value("value", ""),
              "Tải về thành công");
    EXPECT_EQ(read_file(got), read_file(placeholder));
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

// Only a regular remote file is downloaded: a named pipe (whose open waits
// for a writer) and a device (/dev/zero never ends) are refused before
// anything is opened or written. The runner may write little, so that a
// download of /dev/zero cannot fill the disk.
TEST(RemoteFiles, DownloadsReadOnlyRegularRemoteFiles) {
  SshServer sshd(kSshPort);
  FtpServer ftpd(kFtpPort, kFtpPassivePorts);
  Remote r;
  Invoker::Options limited = r.site.options();
  limited.file_size_limit = 16 * 1024 * 1024;
  r.runner = std::make_unique<Invoker>(limited);
  const std::string sftp =
      r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key());
  const std::string ftp = r.add("ftp", "ftp", kFtpPort, "anonymous", "me@example.com");
  for (const fs::path& files : {sshd.files(), ftpd.files()}) {
    ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0600), 0);
  }
  const fs::path target = r.local / "new" / "got.bin";
  const struct {
    std::string id;
    std::string remote;
    std::string answer;
  } cases[] = {
      {sftp, (sshd.files() / "pipe").string(),
       "Lỗi mở file remote: không phải là một file thường (FIFO)"},
      {sftp, "/dev/zero", "Lỗi mở file remote: không phải là một file thường (thiết bị)"},
      {sftp, sshd.files().string(), "Lỗi mở file remote: không phải là một file thường (thư mục)"},
      {ftp, (ftpd.files() / "pipe").string(),
       "Lỗi tải file FTP: không phải là một file thường (FIFO)"},
      {ftp, "/dev/zero", "Lỗi tải file FTP: không phải là một file thường (thiết bị)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    EXPECT_EQ(error_of(r.call("download_file", c.id,
                              {{"remotePath", c.remote}, {"localPath", target.string()}})),
              c.answer);
    EXPECT_FALSE(fs::exists(target.parent_path()));
  }
  // The runner answers on: nothing was left waiting.
  write_file(sshd.files() / "plain.txt", "plain");
  EXPECT_EQ(r.call("download_file", sftp,
                   {{"remotePath", (sshd.files() / "plain.txt").string()},
                    {"localPath", target.string()}})
                .value("value", ""),
            "Tải về thành công");
  EXPECT_EQ(read_file(target), "plain");
  // A file larger than its stated size of 0, as those under /proc, is read
  // to its end.
  EXPECT_EQ(r.call("download_file", sftp,
                   {{"remotePath", "/proc/self/status"}, {"localPath", target.string()}})
                .value("value", ""),
            "Tải về thành công");
  EXPECT_TRUE(starts_with(read_file(target), "Name:"));
  // One that takes several reads, the first of which the kernel answers
  // short, comes whole.
  EXPECT_EQ(r.call("download_file", sftp,
                   {{"remotePath", "/proc/cpuinfo"}, {"localPath", target.string()}})
                .value("value", ""),
            "Tải về thành công");
  EXPECT_EQ(steady_lines(read_file(target)), steady_lines(read_file("/proc/cpuinfo")));

  // A server that lists the path as a pipe or a device over STAT but would
  // send bytes for it all the same.
  const struct {
    std::string status;
    std::string answer;  // "" when downloaded
  } listed[] = {
      {"prw-r--r-- 1 u g 0 Jan 01 00:00 f",
       "Lỗi tải file FTP: không phải là một file thường (FIFO)"},
      {"crw-rw-rw- 1 u g 1, 5 Jan 01 00:00 f",
       "Lỗi tải file FTP: không phải là một file thường (thiết bị)"},
      {"-rw-r--r-- 1 u g 6 Jan 01 00:00 f", ""},
      // A link into /dev, as a server that follows links lists it.
      {"lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> /dev/zero",
       "Lỗi tải file FTP: không phải là một file thường (thiết bị)"},
      {"lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> ../.././dev/null",
       "Lỗi tải file FTP: không phải là một file thường (thiết bị)"},
      {"lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> /srv/dev/f", ""},
      {"lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> /dev/shm/f", ""},
      {"lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> ../.././dev/shm/f", ""},
      {"lrwxrwxrwx 1 u g 9 Jan 01 00:00 f -> ../device", ""},
  };
  for (const auto& c : listed) {
    SCOPED_TRACE(c.status);
    expect_stub_download(r, {.status = c.status}, "/pub/f", target, c.answer);
  }
  EXPECT_EQ(r.runner->finish(), 0);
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
  // A device that is always full: every write fails, as on a full disk.
  EXPECT_EQ(error_of(r.call("upload_file", id, {{"localPath", up}, {"remotePath", "/dev/full"}})),
            "Lỗi đẩy dữ liệu: [SFTP(4)] failure");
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

// Forwards connections made to it to loopback ports: the first one to
// `first`, each later one as `later` says: closed at once (a firewall that
// lets a host in only once), accepted and never answered, forwarded to
// `later_target`, forwarded there only once the hook has run, or forwarded
// there until it has carried `stall_after` bytes one way, after which what
// comes either way is dropped and the connection stays open (a link that
// goes silent).
class Proxy {
 public:
  enum class Later { Close, Silent, Forward, AfterHook, Stall };
  struct Plan {
    uint16_t first = 0;
    Later later = Later::Close;
    uint16_t later_target = 0;
    uint64_t stall_after = 0;
    // Called once, in the proxy's thread and with all forwarding held, when
    // the first connection has carried `hook_after` bytes from its client.
    uint64_t hook_after = 0;
    std::function<void()> hook;
  };

  explicit Proxy(Plan plan) : plan_(std::move(plan)) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    stop_read_.reset(ends[0]);
    stop_write_.reset(ends[1]);
    thread_ = std::thread([this] { run(); });
  }
  ~Proxy() {
    (void)::write(stop_write_.get(), "x", 1);
    thread_.join();
  }
  uint16_t port() const { return listener_.port; }
  int refused() const { return refused_; }
  int held() const { return held_count_; }
  // The bytes that connections after the first carried to their clients.
  uint64_t later_bytes_to_client() const { return later_bytes_; }
  // The later connections that went silent.
  int stalled() const { return stalled_; }

 private:
  struct Pair {
    base::UniqueFd client, server;
    bool first = false;
    uint64_t from_client = 0;
    uint64_t carried[2] = {0, 0};  // to the server, to the client
    bool stalled = false;
  };

  static base::UniqueFd connect_to(uint16_t port) {
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  void accept_one() {
    base::UniqueFd accepted(::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) return;
    if (!seen_first_) {
      seen_first_ = true;
      pairs_.push_back(Pair{std::move(accepted), connect_to(plan_.first), true});
      return;
    }
    switch (plan_.later) {
      case Later::Close:
        ++refused_;  // closed as it goes out of scope
        return;
      case Later::Silent:
        ++held_count_;
        held_.push_back(std::move(accepted));
        return;
      case Later::AfterHook:
        if (!hooked_) {
          waiting_.push_back(std::move(accepted));
          return;
        }
        [[fallthrough]];
      case Later::Forward:
      case Later::Stall:
        pairs_.push_back(Pair{std::move(accepted), connect_to(plan_.later_target)});
        return;
    }
  }

  // Moves what one side sent to the other; false once either side ends.
  bool forward(Pair& pair, bool from_client, std::array<char, 64 * 1024>& buffer) {
    const int from = from_client ? pair.client.get() : pair.server.get();
    const int to = from_client ? pair.server.get() : pair.client.get();
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n <= 0) return false;
    if (from_client && pair.first) {
      const uint64_t before = pair.from_client;
      pair.from_client += static_cast<uint64_t>(n);
      if (plan_.hook && before < plan_.hook_after && pair.from_client >= plan_.hook_after) {
        plan_.hook();
        hooked_ = true;
      }
    }
    if (!from_client && !pair.first) later_bytes_ += static_cast<uint64_t>(n);
    if (!pair.first && plan_.later == Later::Stall) n = stall(pair, from_client, n);
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = ::write(to, buffer.data() + sent, static_cast<size_t>(n - sent));
      if (w <= 0) return false;
      sent += w;
    }
    return true;
  }

  // How much of `n` bytes a stalling connection passes on.
  ssize_t stall(Pair& pair, bool from_client, ssize_t n) {
    uint64_t& carried = pair.carried[from_client ? 0 : 1];
    const uint64_t passed =
        pair.stalled ? 0 : std::min(static_cast<uint64_t>(n), plan_.stall_after - carried);
    carried += passed;
    if (!pair.stalled && carried == plan_.stall_after) {
      pair.stalled = true;
      ++stalled_;
    }
    return static_cast<ssize_t>(passed);
  }

  void run() {
    std::array<char, 64 * 1024> buffer;
    for (;;) {
      std::vector<pollfd> fds{{stop_read_.get(), POLLIN, 0}, {listener_.fd.get(), POLLIN, 0}};
      for (const Pair& pair : pairs_) {
        fds.push_back({pair.client.get(), POLLIN, 0});
        fds.push_back({pair.server.get(), POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) return;
      if (fds[0].revents != 0) return;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        bool open = true;
        if (fds[2 + 2 * i].revents != 0) open = forward(pairs_[i], true, buffer);
        if (open && fds[3 + 2 * i].revents != 0) open = forward(pairs_[i], false, buffer);
        if (!open) {
          pairs_[i].client.reset();
          pairs_[i].server.reset();
        }
      }
      std::erase_if(pairs_, [](const Pair& pair) { return !pair.client; });
      if (hooked_) {
        for (base::UniqueFd& waiting : waiting_) {
          pairs_.push_back(Pair{std::move(waiting), connect_to(plan_.later_target)});
        }
        waiting_.clear();
      }
      if (fds[1].revents != 0) accept_one();
    }
  }

  Plan plan_;
  SilentServer listener_;
  base::UniqueFd stop_read_, stop_write_;
  bool seen_first_ = false;
  bool hooked_ = false;
  std::vector<Pair> pairs_;
  std::vector<base::UniqueFd> waiting_;  // for the hook (Later::AfterHook)
  std::vector<base::UniqueFd> held_;
  std::atomic<int> refused_{0}, held_count_{0}, stalled_{0};
  std::atomic<uint64_t> later_bytes_{0};
  std::thread thread_;
};

// A large file comes in two halves over two connections at once; where the
// second connection cannot be made, the first reads the whole file.
TEST(RemoteSftp, LargeDownloadsWhereOnlyOneConnectionIsLetIn) {
  SshServer sshd(kSshPort);
  Proxy proxy({.first = sshd.port()});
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

// A large download whose second connection meets another host key than the
// first (both on record for the host) takes no byte from it; one whose
// second login never answers is read over the first connection soon.
TEST(RemoteSftp, TheSecondConnectionMustMeetTheFirstOnesServer) {
  SshServer sshd(kSshPort);
  SshServer other(kOtherSshPort);
  other.accept_key_of(sshd);
  const std::string data = all_bytes(40 * 1024 * 1024 + 5);
  write_file(sshd.files() / "large.bin", data);
  const std::string remote = (sshd.files() / "large.bin").string();
  {
    Proxy proxy(
        {.first = sshd.port(), .later = Proxy::Later::Forward, .later_target = other.port()});
    Remote r;
    const std::string host = "[127.0.0.1]:" + std::to_string(proxy.port()) + " ";
    write_file(r.site.data / "known_hosts",
               host + sshd.host_public_key() + "\n" + host + other.host_public_key() + "\n");
    const std::string id =
        r.add("sftp", "sftp", proxy.port(), sshd.user(), nullptr, sshd.private_key());
    const fs::path back = r.local / "large.bin";
    EXPECT_EQ(r.call("download_file", id, {{"remotePath", remote}, {"localPath", back.string()}})
                  .value("value", ""),
              "Tải về thành công");
    EXPECT_TRUE(read_file(back) == data);
    EXPECT_LT(proxy.later_bytes_to_client(), 1024u * 1024u);
  }
  Proxy silent({.first = sshd.port(), .later = Proxy::Later::Silent});
  Remote r;
  const std::string id =
      r.add("sftp", "sftp", silent.port(), sshd.user(), nullptr, sshd.private_key());
  const fs::path back = r.local / "large.bin";
  // Far less than the 30 s that any other wait for a server may last.
  EXPECT_EQ(r.runner
                ->call("download_file",
                       {{"serverId", id}, {"remotePath", remote}, {"localPath", back.string()}},
                       std::chrono::seconds(20))
                .value("value", ""),
            "Tải về thành công");
  EXPECT_EQ(silent.held(), 1);
  EXPECT_TRUE(read_file(back) == data);
}

// A large file renamed over on the server (an editor's save, a deploy)
// once its download has begun comes as it was when it was opened, never in
// part the new one: where the second connection cannot be made, the first
// reads the rest through the handle it opened; where the second connection
// opens the path only after the rename, its handle is the other file, and
// its bytes are not used, whether the new file has another time or the same
// one.
TEST(RemoteSftp, AFileRenamedOverDuringADownloadComesAsItWasOpened) {
  SshServer sshd(kSshPort);
  const std::string data = all_bytes(64 * 1024 * 1024);
  std::string other = data;
  for (char& byte : other) byte = static_cast<char>(byte ^ 0x5a);
  const fs::path remote = sshd.files() / "large.bin";
  const fs::path next = sshd.files() / "large.bin.new";
  const struct {
    Proxy::Later later;
    bool same_time;
  } cases[] = {
      {Proxy::Later::Close, false},
      {Proxy::Later::AfterHook, false},
      {Proxy::Later::AfterHook, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.later)) + (c.same_time ? " same time" : ""));
    write_file(remote, data);
    write_file(next, other);
    const auto old_time = fs::last_write_time(remote) - std::chrono::hours(1);
    fs::last_write_time(remote, old_time);
    if (c.same_time) fs::last_write_time(next, old_time);
    // Renamed over once the first connection has the file open and has
    // asked for a few megabytes of it.
    Proxy proxy({.first = sshd.port(),
                 .later = c.later,
                 .later_target = sshd.port(),
                 .hook_after = 32 * 1024,
                 .hook = [&] { fs::rename(next, remote); }});
    Remote r;
    const std::string id =
        r.add("sftp", "sftp", proxy.port(), sshd.user(), nullptr, sshd.private_key());
    const fs::path back = r.local / "large.bin";
    EXPECT_EQ(
        r.call("download_file", id, {{"remotePath", remote.string()}, {"localPath", back.string()}})
            .value("value", ""),
        "Tải về thành công");
    EXPECT_FALSE(fs::exists(next));  // it was renamed during the download
    EXPECT_TRUE(read_file(back) == data);
    EXPECT_EQ(r.runner->finish(), 0);
  }
}

// A second connection that goes silent, during its login or after it (in
// the middle of its half, too), leaves its part to the first connection,
// which brings the file home whole.
TEST(RemoteSftp, ASecondConnectionThatStallsLeavesItsPartToTheFirst) {
  SshServer sshd(kSshPort);
  const std::string data = all_bytes(40 * 1024 * 1024 + 7);
  write_file(sshd.files() / "large.bin", data);
  const std::string remote = (sshd.files() / "large.bin").string();
  // Bytes one way before the silence: in the key exchange, while the SFTP
  // channel opens, after that, and 1 MiB into the second half. The runner
  // then ends clean: a silent connection was given up, not left to the
  // library's release (a key exchange cut off leaves a few bytes of the
  // library's own behind, which is not looked at).
  const struct {
    uint64_t bytes;
    bool clean_exit;
  } cases[] = {{1200, false}, {2500, true}, {4000, true}, {7000, true}, {1 << 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Proxy proxy({.first = sshd.port(),
                 .later = Proxy::Later::Stall,
                 .later_target = sshd.port(),
                 .stall_after = c.bytes});
    Remote r;
    const std::string id =
        r.add("sftp", "sftp", proxy.port(), sshd.user(), nullptr, sshd.private_key());
    const fs::path back = r.local / "large.bin";
    write_file(back, "old");
    EXPECT_EQ(r.call("download_file", id, {{"remotePath", remote}, {"localPath", back.string()}})
                  .value("value", ""),
              "Tải về thành công");
    EXPECT_EQ(proxy.stalled(), 1);
    EXPECT_TRUE(read_file(back) == data);
    if (c.clean_exit) {
      EXPECT_EQ(r.runner->finish(), 0);
    }
  }
}

// A local file cut while it goes up is an error, not a shorter remote file
// reported as uploaded: over SFTP (the cut made while the proxy holds the
// bytes back) and over FTP (made when the first bytes arrive).
TEST(RemoteFiles, ASourceCutDuringTheUploadIsAnError) {
  const std::string data = all_bytes(16 * 1024 * 1024);
  SshServer sshd(kSshPort);
  Remote r;
  const fs::path source = r.local / "growing.log";
  auto cut = [&] { fs::resize_file(source, data.size() / 4); };
  const std::string changed =
      "Lỗi đọc file local: file đã bị thay đổi trong lúc tải lên: " + source.string();

  Proxy proxy({.first = sshd.port(), .hook_after = 2 * 1024 * 1024, .hook = cut});
  const std::string sftp =
      r.add("sftp", "sftp", proxy.port(), sshd.user(), nullptr, sshd.private_key());
  write_file(source, data);
  EXPECT_EQ(error_of(r.call("upload_file", sftp,
                            {{"localPath", source.string()},
                             {"remotePath", (sshd.files() / "up.log").string()}})),
            changed);

  FtpStub stub({.on_first_stored_bytes = cut});
  const std::string ftp = r.add("stub", "ftp", stub.port(), "u", "p");
  write_file(source, data);
  EXPECT_EQ(error_of(r.call("upload_file", ftp,
                            {{"localPath", source.string()}, {"remotePath", "/up.log"}})),
            changed);
  // A file left alone goes up whole.
  write_file(source, data);
  FtpStub calm(FtpStub::Script{});
  const std::string calm_id = r.add("calm", "ftp", calm.port(), "u", "p");
  EXPECT_EQ(
      r.call("upload_file", calm_id, {{"localPath", source.string()}, {"remotePath", "/up.log"}})
          .value("value", ""),
      "Tải lên thành công");
  EXPECT_TRUE(calm.stored() == data);
}

// An FTP download takes the file as it stood when it began: no more than
// the size the server states for it (SIZE's answer or, where it gives none,
// the size STAT lists for a regular file), stopped there at once however
// long the server would send on (a log that grows; a server that never ends
// would fill the disk, and the runner may write little). A transfer that
// ends short of that size was cut. A stated 0 bounds nothing.
TEST(RemoteFtp, ADownloadIsHeldToTheStatedSize) {
  Remote r;
  Invoker::Options limited = r.site.options();
  limited.file_size_limit = 16 * 1024 * 1024;
  r.runner = std::make_unique<Invoker>(limited);
  const fs::path target = r.local / "got.txt";
  auto listed = [](const std::string& size) {
    return "-rw-r--r-- 1 u g " + size + " Jan 01 00:00 f.txt";
  };
  const std::string whole = "PWNED\n";
  const struct {
    std::optional<uint64_t> size;
    std::optional<std::string> status;
    bool endless = false;
    std::string error;  // "" for a download of `bytes`
    std::string bytes;
  } cases[] = {
      {.size = uint64_t{1} << 40,
       .error = "Lỗi tải file FTP: chỉ nhận được 6 trên 1099511627776 byte của file"},
      {.size = 7, .error = "Lỗi tải file FTP: chỉ nhận được 6 trên 7 byte của file"},
      {.size = 6, .bytes = whole},
      {.size = 5, .bytes = "PWNED"},  // the file grew meanwhile
      {.size = 13, .endless = true, .bytes = "PWNED\nPWNED\nP"},
      {.size = 0, .bytes = whole},
      {.bytes = whole},
      // SIZE refused: the size STAT lists.
      {.status = listed("13"), .endless = true, .bytes = "PWNED\nPWNED\nP"},
      {.status = listed("9"), .error = "Lỗi tải file FTP: chỉ nhận được 6 trên 9 byte của file"},
      {.status = listed("0"), .bytes = whole},
      // A link's listed size is that of its target's name.
      {.status = "lrwxrwxrwx 1 u g 3 Jan 01 00:00 f.txt -> abc", .bytes = whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.size ? std::to_string(*c.size) : "no size") + " " + c.status.value_or("") +
                 (c.endless ? ", endless" : ""));
    // Far less than the 30 s that a wait for a server still sending could last.
    expect_stub_download(r, {.size = c.size, .status = c.status, .endless_file = c.endless},
                         "/f.txt", target, c.error, c.bytes, std::chrono::seconds(20));
  }
  EXPECT_EQ(r.runner->finish(), 0);
}

// A reply has one bound in all, however many lines it sends: a greeting or a
// STAT reply that sends one more line now and then ends in a time-out (made
// short here), and the runner answers on.
TEST(RemoteFtp, AReplyThatNeverEndsIsBoundInAll) {
  Remote r;
  Invoker::Options quick = r.site.options();
  quick.env["VARNOKE_TEST_REPLY_LIMIT_MS"] = "1000";
  r.runner = std::make_unique<Invoker>(quick);
  const fs::path target = r.local / "got.txt";
  const std::string timed_out = "Connection timed out (os error 110)";
  {
    FtpStub greeting({.endless_reply = ""});
    const std::string id = r.add("greeting", "ftp", greeting.port(), "u", "p");
    EXPECT_EQ(
        error_of(r.runner->call("test_server_connection",
                                r.test_args("ftp", greeting.port(), "u", "p"),
                                std::chrono::seconds(20))),
        "Lỗi kết nối FTP tới 127.0.0.1:" + std::to_string(greeting.port()) + ": " + timed_out);
    EXPECT_EQ(error_of(r.runner->call("list_remote_dir", {{"serverId", id}, {"path", "/"}},
                                      std::chrono::seconds(20))),
              "Lỗi kết nối FTP: " + timed_out);
  }
  FtpStub status({.file = "PWNED\n", .size = 6, .endless_reply = "STAT"});
  const std::string id = r.add("status", "ftp", status.port(), "u", "p");
  EXPECT_EQ(error_of(r.runner->call(
                "download_file",
                {{"serverId", id}, {"remotePath", "/f.txt"}, {"localPath", target.string()}},
                std::chrono::seconds(20))),
            "Lỗi tải file FTP: " + timed_out);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(r.runner->value("get_servers").size(), 2u);
}

// Names that a hostile server lists to climb out of the folder they are
// joined to are not listed, and a download path that climbs is refused.
TEST(RemoteFtp, HostileNamesNeverLeaveTheChosenFolder) {
  std::string listing;
  for (const std::string& name :
       std::vector<std::string>{"../../escaped-ftp.txt", "a/b", "..", std::string("nul\0byte", 8),
                                "back\\slash", "plain.txt"}) {
    listing += "-rw-r--r-- 1 u g 6 Jan 01 00:00 " + name + "\r\n";
  }
  listing += "lrwxrwxrwx 1 u g 6 Jan 01 00:00 ../up -> x\r\n";
  FtpStub stub({.listing = listing, .file = "PWNED\n"});
  Remote r;
  const std::string id = r.add("stub", "ftp", stub.port(), "u", "p");
  EXPECT_EQ(r.names(id, "/pub"), (std::vector<std::string>{"back\\slash", "plain.txt"}));

  const fs::path chosen = r.local / "home" / "Downloads";
  fs::create_directories(chosen);
  for (const std::string& path : {chosen.string() + "/../../escaped-ftp.txt",
                                  chosen.string() + "/./x.txt", chosen.string() + "/sub/.."}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(
        error_of(r.call("download_file", id, {{"remotePath", "/pub/x.txt"}, {"localPath", path}})),
        "Đường dẫn không được chứa \".\" hay \"..\": " + path);
  }
  EXPECT_FALSE(fs::exists(r.local / "escaped-ftp.txt"));
  EXPECT_TRUE(fs::is_empty(chosen));
}

// A download and a text file write replace only a regular file: a named
// pipe, a device, a folder or a link that leads nowhere at the path is
// refused before anything is written and stays what it was; a link to a file
// has its target written.
TEST(LocalTargets, OnlyRegularFilesAreReplaced) {
  FtpStub stub({.file = "new"});
  Remote r;
  const std::string id = r.add("stub", "ftp", stub.port(), "u", "p");
  const fs::path dir = r.local / "targets";
  fs::create_directories(dir);
  const fs::path pipe = dir / "pipe", device = dir / "device", folder = dir / "folder",
                 link = dir / "link", linked = dir / "linked.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  fs::create_directories(folder);
  write_file(linked, "old");
  fs::create_symlink(linked, link);
  const fs::path dangling = dir / "dangling", gone = dir / "gone";
  fs::create_symlink(gone, dangling);

  const struct {
    fs::path path;
    std::string refusal;  // "" when written
    fs::file_type kind;
  } cases[] = {
      {pipe, "not a regular file (a named pipe): " + pipe.string(), fs::file_type::fifo},
      {device, "not a regular file (a device): " + device.string(), fs::file_type::character},
      {dangling, "the link points to nothing: " + dangling.string() + " → " + gone.string(),
       fs::file_type::symlink},
      {folder, "Is a directory (os error 21)", fs::file_type::directory},
      {link, "", fs::file_type::symlink},
  };
  for (const auto& c : cases) {
    if (c.path == device && !have_device) continue;  // only root may make a device
    SCOPED_TRACE(c.path.string());
    const Json downloaded =
        r.call("download_file", id, {{"remotePath", "/f"}, {"localPath", c.path.string()}});
    const Json written =
        r.runner->call("write_text_file", {{"path", c.path.string()}, {"content", "text"}});
    if (c.refusal.empty()) {
      EXPECT_EQ(downloaded.value("value", ""), "Tải về thành công");
      EXPECT_TRUE(written.value("ok", false)) << written.dump();
      EXPECT_EQ(read_file(linked), "text");
    } else {
      EXPECT_EQ(error_of(downloaded), "Lỗi ghi file local: " + c.refusal);
      EXPECT_EQ(error_of(written), c.refusal);
    }
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.kind);
  }
  EXPECT_EQ(fs::read_symlink(dangling), gone);
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
}

// A download touches nothing in its folder but its own file: names that
// look like temporary files of other files, and entries of the target's own
// temporary naming that are no leftover of ours (a folder, a link, a file a
// live writer holds, whatever PID its name gives), stay and are listed.
TEST(LocalTargets, ADownloadLeavesTheUsersLookAlikeFiles) {
  FtpStub stub({.file = "new"});
  Remote r;
  const std::string id = r.add("stub", "ftp", stub.port(), "u", "p");
  const fs::path dir = r.local / "dl";
  fs::create_directories(dir / ".dir.tmp-999999-0");
  write_file(dir / ".dir.tmp-999999-0/inside", "x");
  fs::create_directories(dir / ".f.tmp-4194305-1");
  write_file(r.local / "outside", "x");
  fs::create_symlink(r.local / "outside", dir / ".lnk.tmp-999996-0");
  fs::create_symlink(r.local / "outside", dir / ".f.tmp-4194305-2");
  const std::vector<std::string> users = {
      ".report.tmp-2024-1", ".draft.tmp-20240101-1",    ".notes.txt.tmp-999999-0",
      ".x.tmp-0-0",         ".holiday.jpg.tmp-1999-12", ".a b.tmp-999997-3",
      ".bashrc.tmp-1-0",    "report.tmp-999999-0",      "..tmp-999999-0",
      ".notes.tmp-draft",   ".f.tmp-4194305-0"};
  for (const std::string& name : users) write_file(dir / name, "the user's own text");
  // A writer still at work on the same name, in a PID namespace of its own
  // (4194305 runs nowhere here): it holds its file locked.
  base::UniqueFd writer(::open((dir / ".f.tmp-4194305-0").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

  EXPECT_EQ(r.call("download_file", id, {{"remotePath", "/f"}, {"localPath", (dir / "f").string()}})
                .value("value", ""),
            "Tải về thành công");
  EXPECT_EQ(read_file(dir / "f"), "new");
  for (const std::string& name : users) {
    EXPECT_EQ(read_file(dir / name), "the user's own text") << name;
  }
  std::vector<std::string> expected = users;
  expected.insert(expected.end(), {".dir.tmp-999999-0", ".f.tmp-4194305-1", ".f.tmp-4194305-2",
                                   ".lnk.tmp-999996-0", "f"});
  std::vector<std::string> listed;
  for (const Json& e : r.runner->value("list_local_dir", {{"path", dir.string()}})) {
    listed.push_back(e["name"]);
  }
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(read_file(r.local / "outside"), "x");
}

// A download killed half-way leaves its temporary file, with the old file
// whole; the next download to the same name clears it.
TEST(LocalTargets, TheNextDownloadToTheNameClearsWhatAKilledOneLeft) {
  constexpr size_t kLimit = 64 * 1024;
  FtpStub stub({.file = all_bytes(4 * kLimit)});
  Remote r;
  const std::string id = r.add("stub", "ftp", stub.port(), "u", "p");
  const fs::path target = r.local / "big.bin";
  write_file(target, "OLD");
  const Json call{{"cmd", "download_file"},
                  {"args", {{"serverId", id}, {"remotePath", "/big"}, {"localPath", target}}}};
  const auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(r.local)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".big.bin.tmp-", 0) == 0) names.push_back(name);
    }
    return names;
  };
  {
    Invoker::Options limited = r.site.options();
    limited.file_size_limit = kLimit;
    Invoker killed(limited);
    killed.send_line(call.dump());
    EXPECT_EQ(killed.finish(), 128 + SIGXFSZ) << "the runner dies in the middle of the download";
  }
  EXPECT_EQ(read_file(target), "OLD");
  EXPECT_EQ(leftovers().size(), 1u);

  EXPECT_EQ(r.call("download_file", id, {{"remotePath", "/big"}, {"localPath", target}})
                .value("value", ""),
            "Tải về thành công");
  EXPECT_EQ(read_file(target), all_bytes(4 * kLimit));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A stand-in SFTP server behind a real sshd (tests/standins/sftp_names.cpp:
// the last name of a path says how it fails), and a vault record of it.
struct StandInSftp {
  TempDir dir{"varnoke-sftp-standin"};
  SshServer sshd;
  explicit StandInSftp(const std::string& names = "a\nb\n")
      : sshd(kSshPort, names_file(dir, names), standin_path("sftp_names").string()) {}
  std::string add(Remote& r) {
    return r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key());
  }

 private:
  static std::string names_file(const TempDir& dir, const std::string& names) {
    write_file(dir / "names", names);
    return (dir / "names").string();
  }
};

// A name that a server lists empty is passed over, and the names after it
// are listed all the same.
TEST(RemoteSftp, AnEmptyListedNameIsSkipped) {
  StandInSftp server("a\nb\nc\nd\ne\nf\n\ng.txt\nh.txt\n");
  Remote r;
  const std::string id = server.add(r);
  EXPECT_EQ(r.names(id, "/pub"),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g.txt", "h.txt"}));
}

// A request that the server never answers (its file system hangs) fails
// within the bound of one request, worded for its step, and the next call
// of the same runner runs. The bound is shortened for the test; the rows
// run at once, each on a runner of its own.
TEST(RemoteSftp, EveryRequestHasABound) {
  StandInSftp server;
  Remote r;
  const std::string id = server.add(r);
  Invoker::Options shortened = r.site.options();
  shortened.env["VARNOKE_TEST_REPLY_LIMIT_MS"] = "5000";
  const std::string timed_out = "[Session(-9)] Timed out waiting on socket";
  write_file(r.local / "up.bin", "up");
  const struct {
    std::string cmd;
    Json args;
    std::string answer;
  } cases[] = {
      {"download_file",
       {{"remotePath", "/x/hang-stat"}, {"localPath", (r.local / "a.bin").string()}},
       "Lỗi mở file remote: " + timed_out},
      {"download_file",
       {{"remotePath", "/x/hang-open"}, {"localPath", (r.local / "b.bin").string()}},
       "Lỗi mở file remote: " + timed_out},
      {"upload_file",
       {{"localPath", (r.local / "up.bin").string()}, {"remotePath", "/x/hang-open"}},
       "Không thể ghi file /x/hang-open: " + timed_out},
      {"list_remote_dir",
       {{"path", "/x/hang-opendir"}},
       "Lỗi đọc thư mục /x/hang-opendir: " + timed_out},
      {"list_remote_dir",
       {{"path", "/x/hang-readdir"}},
       "Lỗi đọc thư mục /x/hang-readdir: " + timed_out},
      {"delete_remote", {{"path", "/x/hang-stat"}}, "Không tìm thấy file: " + timed_out},
  };
  std::vector<std::future<void>> rows;
  for (const auto& c : cases) {
    rows.push_back(std::async(std::launch::async, [&] {
      Invoker runner(shortened);
      Json args = c.args;
      args["serverId"] = id;
      const Json got = runner.call(c.cmd, args, std::chrono::seconds(60));
      EXPECT_EQ(got.value("error", got.dump()), c.answer) << c.cmd << " " << c.args.dump();
      EXPECT_EQ(runner
                    .call("list_remote_dir", {{"serverId", id}, {"path", "/pub"}},
                          std::chrono::seconds(60))
                    .value("value", Json())
                    .size(),
                2u);
      EXPECT_EQ(runner.finish(), 0);
    }));
  }
  for (auto& row : rows) row.get();
  EXPECT_FALSE(fs::exists(r.local / "a.bin"));
  EXPECT_FALSE(fs::exists(r.local / "b.bin"));
}

// A download takes the file as it stood when it began: a file whose reads
// go on past the size the server stated (one that grows, a server that
// never ends) comes with exactly that many bytes, read over one connection
// or over two. A file cut while it is read ends before that size and is no
// download: the older local file stays. One whose stated size was only a
// placeholder (stated the same again at the end) comes as it was read. A
// file renamed over once it is opened (of the same size and time, or of
// another size) is not read in part: the file opened comes whole. Reads
// that the server answers short are asked on from where they ended. The
// next call runs.
TEST(RemoteSftp, ADownloadTakesNoMoreThanTheStatedSize) {
  StandInSftp server;
  Remote r;
  Invoker::Options limited = r.site.options();
  limited.file_size_limit = 128 * 1024 * 1024;  // without the bound, the runner dies here
  r.runner = std::make_unique<Invoker>(limited);
  const std::string id = server.add(r);
  const fs::path target = r.local / "got.bin";
  constexpr size_t kLarge = 32 * 1024 * 1024;  // read in two halves
  const auto sizes = [](const char* kind, size_t stated, size_t ends) {
    return std::string(kind) + std::to_string(stated) + "-" + std::to_string(ends);
  };
  const struct {
    std::string name;
    std::optional<size_t> bytes;  // nothing: the file changed meanwhile
  } cases[] = {
      {"endless-100", 100},
      {"endless-" + std::to_string(kLarge), kLarge},
      {sizes("cut-", 100, 50), {}},
      {sizes("cut-", 100, 0), {}},
      {sizes("cut-", kLarge, kLarge / 4), {}},      // in the first half
      {sizes("cut-", kLarge, kLarge / 2), {}},      // where the second half begins
      {sizes("cut-", kLarge, kLarge * 3 / 4), {}},  // in the second half
      {sizes("short-", 4096, 30), 30},
      {sizes("short-", kLarge, kLarge / 4), kLarge / 4},
      {sizes("short-", kLarge, kLarge * 3 / 4), kLarge * 3 / 4},
      {"replaced-" + std::to_string(kLarge), kLarge},
      {sizes("replaced-", kLarge, kLarge + 4096), kLarge},
      {sizes("capped-", 1000, 100000), 100000},
      {sizes("capped-", 16384, kLarge), kLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, "old");
    const std::string path = "/x/" + c.name;
    const Json got =
        r.call("download_file", id, {{"remotePath", path}, {"localPath", target.string()}});
    if (c.bytes) {
      EXPECT_EQ(got.value("value", got.dump()), "Tải về thành công");
      EXPECT_TRUE(read_file(target) == std::string(*c.bytes, 'x'));
    } else {
      EXPECT_EQ(error_of(got),
                "Lỗi đọc dữ liệu: file đã bị thay đổi trên máy chủ trong lúc tải về: " + path);
      EXPECT_TRUE(read_file(target) == "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(r.local), fs::directory_iterator()), 1);
    EXPECT_EQ(r.names(id, "/pub"), (std::vector<std::string>{"a", "b"}));
  }
  EXPECT_EQ(r.runner->finish(), 0);
}

// A server whose SFTP channel ends in the middle of an upload (its SFTP
// server exits) fails the upload at once, not at the end of the bound.
TEST(RemoteSftp, AChannelClosedMidUploadIsAnErrorAtOnce) {
  StandInSftp server;
  Remote r;
  const std::string id = server.add(r);
  write_file(r.local / "up.bin", all_bytes(4 * 1024 * 1024));
  EXPECT_EQ(error_of(r.call("upload_file", id,
                            {{"localPath", (r.local / "up.bin").string()},
                             {"remotePath", "/x/exit-on-write"}})),
            "Lỗi đẩy dữ liệu: channel closed by the SFTP server");
  EXPECT_EQ(r.names(id, "/pub"), (std::vector<std::string>{"a", "b"}));
}

// A folder far larger than a hundred thousand entries lists whole.
TEST(RemoteSftp, LargeFoldersList) {
  SshServer sshd(kSshPort);
  Remote r;
  const std::string id =
      r.add("sftp", "sftp", sshd.port(), sshd.user(), nullptr, sshd.private_key());
  const fs::path many = sshd.files() / "many";
  fs::create_directories(many);
  constexpr size_t kCount = 150000;
  for (size_t i = 0; i < kCount; ++i) {
    base::UniqueFd made(
        ::open((many / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(made.valid());
  }
  EXPECT_EQ(r.list(id, many.string()).size(), kCount);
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
