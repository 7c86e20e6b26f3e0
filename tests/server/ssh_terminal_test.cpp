// SSH terminal sessions against OpenSSH's sshd on loopback, driven through
// the runner; the remote output is read from the printed events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/test_install.h"

using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

constexpr uint16_t kSshPort = 22222;
const std::string kNoSession = "Phiên SSH không tồn tại";
const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kInputFull =
    "Terminal chưa nhận hết dữ liệu đã gửi (tối đa 8 MiB đang chờ), lần ghi này bị bỏ qua";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A TCP relay on loopback between one client and a server, standing for a
// slow link: while held, it stops taking the client's bytes (its receive
// buffer is small), so the client's socket fills; the server's bytes still
// flow to the client.
class HeldLink {
 public:
  explicit HeldLink(uint16_t server_port) : server_port_(server_port) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4096;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { relay(); });
  }
  ~HeldLink() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  void hold(bool on) { held_ = on; }

 private:
  void relay() {
    pollfd accepting{listener_.get(), POLLIN, 0};
    while (!stop_ && ::poll(&accepting, 1, 100) <= 0) {
    }
    if (stop_) return;
    base::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    base::UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_port_);
    if (::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    for (int fd : {client.get(), server.get()}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string up, down;  // client -> server, server -> client
    char chunk[65536];
    while (!stop_) {
      pollfd fds[2] = {{client.get(), 0, 0}, {server.get(), 0, 0}};
      if (!held_ && up.size() < sizeof chunk) fds[0].events |= POLLIN;
      if (!down.empty()) fds[0].events |= POLLOUT;
      if (down.size() < sizeof chunk) fds[1].events |= POLLIN;
      if (!up.empty()) fds[1].events |= POLLOUT;
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::recv(client.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return;
        up.append(chunk, static_cast<size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::recv(server.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return;
        down.append(chunk, static_cast<size_t>(n));
      }
      if ((fds[0].revents & POLLOUT) && !down.empty()) {
        const ssize_t n = ::send(client.get(), down.data(), down.size(), MSG_NOSIGNAL);
        if (n > 0) down.erase(0, static_cast<size_t>(n));
      }
      if ((fds[1].revents & POLLOUT) && !up.empty()) {
        const ssize_t n = ::send(server.get(), up.data(), up.size(), MSG_NOSIGNAL);
        if (n > 0) up.erase(0, static_cast<size_t>(n));
      }
    }
  }

  uint16_t server_port_;
  uint16_t port_ = 0;
  base::UniqueFd listener_;
  std::atomic<bool> held_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

size_t entries_in(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Every process below `root`, found through /proc.
std::vector<pid_t> descendants_of(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    for (pid_t child : children[parent]) {
      found.push_back(child);
      next.push_back(child);
    }
  }
  return found;
}

// Stops the given processes (the test's own, by PID) for its lifetime.
class Stopped {
 public:
  explicit Stopped(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (pid_t pid : pids_) ::kill(pid, SIGSTOP);
  }
  ~Stopped() {
    for (pid_t pid : pids_) ::kill(pid, SIGCONT);
  }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

struct Terminals {
  TestInstall site{"varnoke-ssh-term"};
  std::unique_ptr<Invoker> runner = site.runner();

  // Adds a vault server on the loopback sshd and answers its id.
  std::string add(const SshServer& sshd, const std::string& protocol, const Json& password,
                  const Json& key) {
    Json server{{"id", ""},
                {"name", protocol},
                {"host", "127.0.0.1"},
                {"port", sshd.port()},
                {"protocol", protocol},
                {"username", sshd.user()},
                {"password", password},
                {"ssh_key", key}};
    EXPECT_EQ(runner->value("add_server", {{"server", server}}), "Thêm thành công");
    return runner->value("get_servers").back()["id"];
  }

  std::string output(const std::string& id) const {
    std::string out;
    for (const Json& e : runner->events()) {
      if (e["event"] == "ssh_output:" + id) out += e["payload"].get<std::string>();
    }
    return out;
  }

  std::vector<std::string> closed(const std::string& id) const {
    std::vector<std::string> texts;
    for (const Json& e : runner->events()) {
      if (e["event"] == "ssh_closed:" + id) texts.push_back(e["payload"]);
    }
    return texts;
  }

  bool wait_output(const std::string& id, const std::string& text) {
    bool seen = runner->wait_until([&] { return output(id).find(text) != std::string::npos; }, 15s);
    EXPECT_TRUE(seen) << "no \"" << text << "\" in the output of " << id << ":\n" << output(id);
    return seen;
  }

  void write(const std::string& id, const std::string& data) {
    EXPECT_EQ(runner->value("ssh_write", {{"sessionId", id}, {"data", data}}), nullptr);
  }

  // The runner's threads and open descriptors.
  std::pair<size_t, size_t> threads_and_fds() const {
    const std::string proc = "/proc/" + std::to_string(runner->pid());
    return {entries_in(proc + "/task"), entries_in(proc + "/fd")};
  }
  // Waits until the runner holds no more threads and descriptors than `rest`.
  bool back_to(std::pair<size_t, size_t> rest, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto now = threads_and_fds();
      if (now.first <= rest.first && now.second <= rest.second) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Opens a session to the vault server and waits for its shell.
  void open(const std::string& server, const std::string& id) {
    ASSERT_TRUE(runner->call("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", server}})
                    .value("ok", false));
    write(id, "echo READY-$((1+1))\n");
    wait_output(id, "READY-2");
  }

  // The runner's threads and descriptors at rest, after a first session
  // (which sets up what stays for good) has come and gone; a session holds
  // one thread and one socket.
  std::pair<size_t, size_t> at_rest(const std::string& server) {
    open(server, "ssh_first");
    const auto with_session = threads_and_fds();
    EXPECT_EQ(runner->value("ssh_disconnect", {{"sessionId", "ssh_first"}}), nullptr);
    EXPECT_TRUE(back_to({with_session.first - 1, with_session.second - 1}, 15s));
    return threads_and_fds();
  }
};

TEST(SshTerminal, PromptCommandsResizeAndTheServersEnd) {
  SshServer sshd(kSshPort);
  Terminals t;
  // A vault server's key logs in; its protocol is not looked at.
  const std::string server = t.add(sshd, "ftp", nullptr, sshd.private_key());
  const std::string id = "ssh_1700000000000_abc1234";
  ASSERT_EQ(t.runner->value("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", server}}),
            "Đã kết nối SSH tới " + sshd.user() + "@127.0.0.1");

  // The shell's prompt, then a command with the terminal's type and size.
  ASSERT_TRUE(t.runner->wait_until([&] { return !t.output(id).empty(); }, 15s));
  t.write(id, "echo \"T=$TERM\"; stty size; echo hi-$((40+2))\n");
  t.wait_output(id, "T=xterm-256color");
  t.wait_output(id, "50 220");
  t.wait_output(id, "hi-42");

  EXPECT_EQ(t.runner->value("ssh_resize", {{"sessionId", id}, {"cols", 100}, {"rows", 40}}),
            nullptr);
  t.write(id, "stty size\n");
  t.wait_output(id, "40 100");

  // A character whose bytes leave the server in two reads arrives whole.
  t.write(id, "printf 'A\\342\\202'; sleep 0.3; printf '\\254B\\n'\n");
  t.wait_output(id,
                "A\xE2\x82\xAC"
                "B");
  EXPECT_EQ(t.output(id).find(kReplacement), std::string::npos) << t.output(id);

  // Leaving the shell ends the session without an error line.
  t.write(id, "exit\n");
  ASSERT_TRUE(t.runner->wait_until([&] { return !t.closed(id).empty(); }, 15s));
  EXPECT_EQ(t.closed(id), std::vector<std::string>{"Connection closed by server"});
  EXPECT_EQ(t.output(id).find("Lỗi SSH"), std::string::npos);
  EXPECT_EQ(t.runner->error("ssh_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
  EXPECT_EQ(t.runner->error("ssh_resize", {{"sessionId", id}, {"cols", 1}, {"rows", 1}}),
            kNoSession);
  EXPECT_EQ(t.runner->finish(), 0);
}

TEST(SshTerminal, DisconnectIsQuietAndBadInputAnswers) {
  SshServer sshd(kSshPort);
  Terminals t;
  const std::string server = t.add(sshd, "ssh", nullptr, sshd.private_key());
  const std::string id = "ssh_quiet";
  ASSERT_TRUE(t.runner->call("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", server}})
                  .value("ok", false));
  t.write(id, "echo READY\n");
  t.wait_output(id, "READY");
  // Extreme sizes are handed on; the session goes on.
  for (unsigned size : {0u, 65535u}) {
    EXPECT_EQ(t.runner->value("ssh_resize", {{"sessionId", id}, {"cols", size}, {"rows", size}}),
              nullptr);
  }
  t.write(id, "echo STILL\n");
  t.wait_output(id, "STILL");

  EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", id}}), nullptr);
  EXPECT_EQ(t.runner->error("ssh_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
  std::this_thread::sleep_for(500ms);
  while (t.runner->pump(100ms)) {
  }
  EXPECT_TRUE(t.closed(id).empty());

  EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", "nope"}}), nullptr);
  EXPECT_EQ(t.runner->error("ssh_resize", {{"sessionId", "nope"}, {"cols", 1}, {"rows", 1}}),
            kNoSession);
  EXPECT_EQ(t.runner->error("ssh_connect_by_server_id", {{"sessionId", "x"}, {"serverId", "nope"}}),
            "Không tìm thấy máy chủ");

  Json direct{{"sessionId", "ssh_direct"},
              {"host", "127.0.0.1"},
              {"port", sshd.port()},
              {"username", sshd.user()},
              {"password", "wrong"}};
  EXPECT_EQ(t.runner->error("ssh_connect", direct),
            "Sai Username/Password: [Session(-18)] Authentication failed (username/password)");
  EXPECT_EQ(t.runner->error("ssh_write", {{"sessionId", "ssh_direct"}, {"data", "x"}}), kNoSession);
  direct["host"] = "no-such-host.invalid";
  EXPECT_TRUE(starts_with(t.runner->error("ssh_connect", direct), "Lỗi kết nối TCP: "));

  if (const auto& password = sshd.password()) {
    direct["host"] = "127.0.0.1";
    direct["password"] = *password;
    EXPECT_EQ(t.runner->value("ssh_connect", direct),
              "Đã kết nối SSH tới " + sshd.user() + "@127.0.0.1");
    t.write("ssh_direct", "echo BY-PASSWORD\n");
    t.wait_output("ssh_direct", "BY-PASSWORD");
    EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", "ssh_direct"}}), nullptr);
  }
  EXPECT_EQ(t.runner->finish(), 0);
}

// The connection breaks under a running session: the terminal shows the
// library's error, the session ends with "Connection error" and is gone.
TEST(SshTerminal, ABrokenConnectionEndsTheSession) {
  SshServer sshd(kSshPort);
  Terminals t;
  const std::string server = t.add(sshd, "ssh", nullptr, sshd.private_key());
  const std::string id = "ssh_broken";
  ASSERT_TRUE(t.runner->call("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", server}})
                  .value("ok", false));
  t.write(id, "echo READY\n");
  t.wait_output(id, "READY");
  // The server's process for this connection (the shell's parent) dies.
  t.write(id, "kill -9 $PPID\n");
  ASSERT_TRUE(t.runner->wait_until([&] { return !t.closed(id).empty(); }, 30s)) << t.output(id);
  EXPECT_EQ(t.closed(id), std::vector<std::string>{"Connection error"});
  const std::string out = t.output(id);
  EXPECT_NE(out.find("\r\n\x1b[31m[Lỗi SSH: [Session(-"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 7), "]\x1b[0m\r\n") << out;
  EXPECT_EQ(t.runner->error("ssh_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
  EXPECT_EQ(t.runner->finish(), 0);
}

// A paste of several megabytes over a link that stops taking it while the
// server's output waits to be read: the socket may take only part of a
// packet of the input, and reading the output (which asks the server for
// more of it) must wait for that packet. Once the link goes on, the whole
// paste arrives and the session stays in order.
TEST(SshTerminal, APasteOverAHeldLinkWhileOutputWaits) {
  SshServer sshd(kSshPort);
  HeldLink link(sshd.port());
  Terminals t;
  Json record{{"id", ""},
              {"name", "held"},
              {"host", "127.0.0.1"},
              {"port", link.port()},
              {"protocol", "ssh"},
              {"username", sshd.user()},
              {"password", nullptr},
              {"ssh_key", sshd.private_key()}};
  ASSERT_EQ(t.runner->value("add_server", {{"server", record}}), "Thêm thành công");
  const std::string server = t.runner->value("get_servers").back()["id"];
  const std::string id = "ssh_paste";
  ASSERT_TRUE(t.runner->call("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", server}})
                  .value("ok", false));
  constexpr size_t kPaste = 6 * 1000 * 1000;
  t.write(id, "stty -echo -icanon; head -c 1900000 /dev/zero | tr '\\0' y; head -c " +
                  std::to_string(kPaste) + " | wc -c; echo END-$((1+1))\n");
  // The output is on its way by now (some of it perhaps still unread).
  std::this_thread::sleep_for(1s);
  link.hold(true);
  std::string paste;
  paste.reserve(kPaste);
  const std::string line =
      "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz012345678\n";
  while (paste.size() < kPaste) paste += line;
  paste.resize(kPaste);
  t.write(id, paste);
  t.runner->wait_until([&] { return !t.closed(id).empty(); }, 3s);
  link.hold(false);
  ASSERT_TRUE(t.runner->wait_until(
      [&] { return t.output(id).find("END-2") != std::string::npos || !t.closed(id).empty(); },
      120s));
  const std::string out = t.output(id);
  EXPECT_TRUE(t.closed(id).empty()) << out.substr(out.size() - std::min<size_t>(out.size(), 300));
  EXPECT_NE(out.find(std::to_string(kPaste)), std::string::npos);
  EXPECT_NE(out.find(std::string(1900000, 'y')), std::string::npos);
  t.write(id, "echo STILL-$((2+2))\n");
  t.wait_output(id, "STILL-4");
  EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", id}}), nullptr);
  EXPECT_EQ(t.runner->finish(), 0);
}

// Input the server has not taken is held up to 8 MiB; beyond that a write
// is refused. A close goes ahead of what is held.
TEST(SshTerminal, HeldInputIsBoundedAndACloseGoesAheadOfIt) {
  SshServer sshd(kSshPort);
  Terminals t;
  const std::string server = t.add(sshd, "ssh", nullptr, sshd.private_key());
  const auto rest = t.at_rest(server);
  const std::string id = "ssh_held";
  t.open(server, id);
  // The remote program reads nothing, so the server takes its window's worth
  // (a few MiB at most) and then nothing more.
  t.write(id, "stty -icanon -echo; echo HELD-$((1+1)); sleep 900\n");
  t.wait_output(id, "HELD-2");
  const std::string mebibyte(size_t{1} << 20, 'z');
  int refused_at = 0;
  for (int n = 1; n <= 40 && refused_at == 0; ++n) {
    const Json answer = t.runner->call("ssh_write", {{"sessionId", id}, {"data", mebibyte}});
    if (!answer.value("ok", false)) {
      EXPECT_EQ(answer["error"], kInputFull);
      refused_at = n;
    }
  }
  EXPECT_GT(refused_at, 8);

  EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", id}}), nullptr);
  EXPECT_TRUE(t.back_to(rest, 15s));
  EXPECT_TRUE(t.closed(id).empty());
  EXPECT_EQ(t.runner->finish(), 0);
}

// A session closed while its server is stopped: the close waits a few
// seconds for the server's answer, then drops the connection, so the
// session's thread and socket go although the server never answers.
TEST(SshTerminal, ACloseDoesNotWaitForAStoppedServer) {
  SshServer sshd(kSshPort);
  Terminals t;
  const std::string server = t.add(sshd, "ssh", nullptr, sshd.private_key());
  const auto rest = t.at_rest(server);
  const std::string id = "ssh_stalled";
  t.open(server, id);
  {
    // Every process serving the connection stops (the listener goes on).
    Stopped stopped(descendants_of(sshd.pid()));
    ASSERT_GT(stopped.size(), 0u);
    EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", id}}), nullptr);
    EXPECT_EQ(t.runner->error("ssh_write", {{"sessionId", id}, {"data", "x"}}), kNoSession);
    EXPECT_TRUE(t.back_to(rest, 15s))
        << "threads " << t.threads_and_fds().first << " (were " << rest.first << "), fds "
        << t.threads_and_fds().second << " (were " << rest.second << ")";
  }
  EXPECT_TRUE(t.closed(id).empty());
  EXPECT_EQ(t.runner->finish(), 0);
}

TEST(SshTerminal, ChangedHostKeyIsRefusedBeforeLogin) {
  SshServer sshd(kSshPort);
  Terminals t;
  const std::string server = t.add(sshd, "ssh", nullptr, sshd.private_key());
  ASSERT_TRUE(t.runner->call("ssh_connect_by_server_id", {{"sessionId", "a"}, {"serverId", server}})
                  .value("ok", false));
  EXPECT_EQ(t.runner->value("ssh_disconnect", {{"sessionId", "a"}}), nullptr);

  sshd.change_host_key();
  const std::string refused =
      t.runner->error("ssh_connect_by_server_id", {{"sessionId", "b"}, {"serverId", server}});
  EXPECT_TRUE(starts_with(refused, "Lỗi handshake SSH: host key changed for 127.0.0.1:" +
                                       std::to_string(sshd.port()) + ": "))
      << refused;
  EXPECT_EQ(t.runner->error("ssh_write", {{"sessionId", "b"}, {"data", "x"}}), kNoSession);
}

}  // namespace
}  // namespace varnoke::test
