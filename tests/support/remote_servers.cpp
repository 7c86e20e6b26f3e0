/*
 * Runs real sshd and vsftpd processes on loopback ports for the tests. Each constructor writes
 * keys or settings into dir_, starts the server in the foreground as a child, and returns once its
 * port accepts connections or a failure has been recorded. The destructors send SIGTERM and wait
 * up to 5 s. SshServer can also be stopped and started again with the same settings, which
 * change_host_key uses; the server's log file is shown when it does not come up.
 */
#include "support/remote_servers.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/tcp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

// Waits until the port accepts connections (or `child` ended); fails the
// test after 15 s, showing `log`.
void wait_for_port(uint16_t port, platform::Child& child, const fs::path& log) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (platform::tcp_port_accepts("127.0.0.1", port, 200ms)) return;
    // A server that has already ended, for example over a bad setting, is reported at once instead
    // of after the full 15 s.
    if (!child.running()) break;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "server on port " << port << " did not start:\n" << read_file(log);
}

std::string current_user() {
  // Goes by the effective user id, and gives an empty name when the system has no entry for it.
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// A fresh key pair of `type` in `dir` named `name`; answers the private key's text.
std::string make_key(const fs::path& dir, const std::string& name,
                     const std::string& type = "ed25519") {
  const fs::path key = dir / name;
  // The empty passphrase keeps ssh-keygen from asking for one. It writes the public half next to
  // the key, as name.pub.
  run_tool("/usr/bin/ssh-keygen", {"-q", "-t", type, "-N", "", "-C", name, "-f", key});
  return read_file(key);
}

}  // namespace

// Both failures are recorded without stopping the test: a program that could not be run gives an
// empty string, one that ended badly still gives what it printed.
std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto done =
      platform::run(platform::Command{program, args}, {.timeout = std::chrono::seconds(60)});
  if (!done) {
    ADD_FAILURE() << program << ": " << done.error();
    return {};
  }
  EXPECT_TRUE(done->success()) << program << " failed:\n" << done->err;
  return done->out;
}

SshServer::SshServer(uint16_t port, const std::string& sftp_options, const std::string& sftp_server)
    : port_(port), user_(current_user()) {
  // The login is the real account that runs the tests, so its password can come only from outside.
  if (const char* password = std::getenv("VARNOKE_TEST_SSH_PASSWORD"); password && *password) {
    password_ = password;
  }
  fs::create_directories(files());
  private_key_ = make_key(dir_.path(), "user_key");
  other_key_ = make_key(dir_.path(), "other_key");
  // Just user_key is let in; other_key is a well-formed key that this server refuses.
  write_file(dir_ / "authorized_keys", read_file(dir_ / "user_key.pub"));
  make_key(dir_.path(), "host_key");
  // StrictModes is off because sshd would otherwise reject an authorized_keys file that lies below
  // a folder others can write to, as temporary folders often do. The settings stay on disk, so
  // start() can use them again.
  write_file(dir_ / "sshd_config", "Port " + std::to_string(port) +
                                       "\n"
                                       "ListenAddress 127.0.0.1\n"
                                       "HostKey " +
                                       (dir_ / "host_key").string() +
                                       "\n"
                                       "PidFile none\n"
                                       "AuthorizedKeysFile " +
                                       (dir_ / "authorized_keys").string() +
                                       "\n"
                                       "StrictModes no\n"
                                       "UsePAM yes\n"
                                       "PasswordAuthentication yes\n"
                                       "PubkeyAuthentication yes\n"
                                       "KbdInteractiveAuthentication no\n"
                                       "PermitRootLogin yes\n"
                                       "Subsystem sftp " +
                                       sftp_server + " " + sftp_options +
                                       "\n"
                                       "LogLevel ERROR\n");
  start();
}

SshServer::~SshServer() {
  stop();
}

void SshServer::start() {
  // With -D sshd stays in the foreground, so the child is the server itself and stop() can signal
  // it; -e sends its messages to standard error, and so to the log.
  platform::Command command{"/usr/sbin/sshd", {"-D", "-e", "-f", (dir_ / "sshd_config").string()}};
  command.err = platform::Output::append_to(dir_ / "sshd.log");
  auto child = platform::spawn(command);
  // ASSERT_TRUE returns from the function, which needs a void one; a constructor could not use it.
  ASSERT_TRUE(child) << child.error();
  sshd_.emplace(std::move(*child));
  wait_for_port(port_, *sshd_, dir_ / "sshd.log");
}

void SshServer::stop() {
  // Makes a second stop harmless, such as the destructor's after an explicit one.
  if (!sshd_) return;
  (void)sshd_->kill(SIGTERM);
  sshd_->wait(5s);
  sshd_.reset();
  // The listener is gone once the port refuses.
  for (int i = 0; i < 100 && platform::tcp_port_accepts("127.0.0.1", port_, 100ms); ++i) {
    // Without this wait, a start() that follows could take the old listener for the new server.
    std::this_thread::sleep_for(20ms);
  }
}

void SshServer::change_host_key(const std::string& type) {
  // sshd loads its host key when it starts, so the key is exchanged between a stop and a start.
  stop();
  // Both halves must go first: ssh-keygen asks before it overwrites a key.
  fs::remove(dir_ / "host_key");
  fs::remove(dir_ / "host_key.pub");
  make_key(dir_.path(), "host_key", type);
  start();
}

void SshServer::accept_key_of(const SshServer& other) {
  // sshd reads this file at each login, so the added key works without a restart.
  write_file(dir_ / "authorized_keys",
             read_file(dir_ / "authorized_keys") + read_file(other.dir_ / "user_key.pub"));
}

std::string SshServer::host_public_key() const {
  // "ssh-ed25519 AAAA... host_key"
  const std::string line = read_file(dir_ / "host_key.pub");
  // Cuts at the second space, which drops the comment and leaves the type and the key.
  return line.substr(0, line.find(' ', line.find(' ') + 1));
}

std::string SshServer::host_key_fingerprint() const {
  // "256 SHA256:... host_key (ED25519)"
  const std::string line = run_tool("/usr/bin/ssh-keygen", {"-l", "-f", dir_ / "host_key.pub"});
  const size_t start = line.find("SHA256:");
  // Leaves the part from "SHA256:" up to the next space; if there is none, the whole line is
  // returned, so a failed comparison shows what ssh-keygen printed.
  return start == std::string::npos ? line : line.substr(start, line.find(' ', start) - start);
}

FtpServer::FtpServer(uint16_t port, uint16_t pasv_first) : port_(port) {
  // The anonymous root and the empty chroot folder must exist before vsftpd starts. The passive
  // range holds 20 ports, 30000 to 30019 for a pasv_first of 30000, and servers that run side by
  // side need ranges that do not overlap.
  fs::create_directories(files());
  fs::create_directories(dir_ / "empty");
  write_file(dir_ / "vsftpd.conf",
             "listen=YES\n"
             "listen_address=127.0.0.1\n"
             "listen_port=" +
                 std::to_string(port) +
                 "\n"
                 "run_as_launching_user=YES\n"
                 "background=NO\n"
                 "seccomp_sandbox=NO\n"
                 "anonymous_enable=YES\n"
                 "local_enable=NO\n"
                 "anon_root=" +
                 files().string() +
                 "\n"
                 "write_enable=YES\n"
                 "anon_upload_enable=YES\n"
                 "anon_mkdir_write_enable=YES\n"
                 "anon_other_write_enable=YES\n"
                 "anon_world_readable_only=NO\n"
                 "anon_umask=022\n"
                 "pasv_enable=YES\n"
                 // Passive replies name an address that leads nowhere
                 // (TEST-NET-1): clients must open their data connections to
                 // the address of the control connection.
                 "pasv_address=192.0.2.1\n"
                 "pasv_min_port=" +
                 std::to_string(pasv_first) +
                 "\n"
                 "pasv_max_port=" +
                 std::to_string(pasv_first + 19) +
                 "\n"
                 "force_dot_files=YES\n"
                 "xferlog_enable=NO\n"
                 "secure_chroot_dir=" +
                 (dir_ / "empty").string() + "\n");
  platform::Command command{"/usr/sbin/vsftpd", {(dir_ / "vsftpd.conf").string()}};
  // Both streams go to one log, so whatever vsftpd prints about its settings appears in the
  // failure text of wait_for_port.
  command.out = platform::Output::append_to(dir_ / "vsftpd.log");
  command.err = platform::Output::append_to(dir_ / "vsftpd.log");
  auto child = platform::spawn(command);
  if (!child) {
    // ASSERT_TRUE cannot be used in a constructor, so the failure is recorded and vsftpd_ stays
    // empty, which the destructor checks.
    ADD_FAILURE() << child.error();
    return;
  }
  vsftpd_.emplace(std::move(*child));
  wait_for_port(port_, *vsftpd_, dir_ / "vsftpd.log");
}

FtpServer::~FtpServer() {
  if (!vsftpd_) return;
  (void)vsftpd_->kill(SIGTERM);
  vsftpd_->wait(5s);
}

}  // namespace varnoke::test
