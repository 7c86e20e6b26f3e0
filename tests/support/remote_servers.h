#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

// Real SSH and FTP servers for tests, started on loopback as the user the
// tests run as, with everything they use in a temporary folder.
namespace varnoke::test {

// OpenSSH's sshd on 127.0.0.1:`port` with its own ed25519 host key, password
// and key logins for the current user (the password through PAM, which lets
// an unprivileged sshd check the password of its own user), and SFTP.
// `sftp_options` are options of its SFTP server, `sftp_server` (by default
// internal-sftp), e.g. "-P close" to refuse every close request.
class SshServer {
 public:
  explicit SshServer(uint16_t port, const std::string& sftp_options = "",
                     const std::string& sftp_server = "internal-sftp");
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  uint16_t port() const { return port_; }
  // The listening sshd's process id; each connection is served by processes
  // below it.
  pid_t pid() const { return sshd_ ? sshd_->pid() : -1; }
  const std::string& user() const { return user_; }
  // The user's login password: $VARNOKE_TEST_SSH_PASSWORD, which
  // tests/run-server-tests sets (as root) for its test user. Nothing when
  // unknown: password logins cannot be tried then.
  const std::optional<std::string>& password() const { return password_; }
  // The text of a private key (OpenSSH ed25519) that the server accepts.
  const std::string& private_key() const { return private_key_; }
  // The text of a private key that the server does not accept.
  const std::string& other_key() const { return other_key_; }
  // A folder of the test's own to work in.
  std::filesystem::path files() const { return dir_ / "files"; }

  // Lets the user in with `other`'s private_key() too.
  void accept_key_of(const SshServer& other);

  // Gives the server a new host key of `type` (ssh-keygen's -t; restarts it).
  void change_host_key(const std::string& type = "ed25519");
  // Its host key as a known-hosts line has it after the host: "<type> <base64>".
  std::string host_public_key() const;
  // The fingerprint of its host key as OpenSSH shows it ("SHA256:...").
  std::string host_key_fingerprint() const;

 private:
  void start();
  void stop();

  TempDir dir_{"varnoke-sshd"};
  uint16_t port_;
  std::string user_;
  std::optional<std::string> password_;
  std::string private_key_;
  std::string other_key_;
  std::optional<platform::Child> sshd_;
};

// vsftpd on 127.0.0.1:`port` with passive ports `pasv_first` to `pasv_first`
// + 19. Unprivileged, vsftpd serves anonymous logins only (user "anonymous",
// any password), here with uploads, folder creation, renames and deletions
// allowed; its files are those of files(), reached by their full paths. Its
// passive replies give the address 192.0.2.1, which leads nowhere.
class FtpServer {
 public:
  FtpServer(uint16_t port, uint16_t pasv_first);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  uint16_t port() const { return port_; }
  std::filesystem::path files() const { return dir_ / "files"; }

 private:
  TempDir dir_{"varnoke-ftpd"};
  uint16_t port_;
  std::optional<platform::Child> vsftpd_;
};

// Runs a program to completion; fails the test when it cannot run or fails.
std::string run_tool(const std::string& program, const std::vector<std::string>& args);

}  // namespace varnoke::test
