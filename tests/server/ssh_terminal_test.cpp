// SSH terminal sessions against OpenSSH's sshd on loopback, driven through
// the runner; the remote output is read from the printed events.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/invoker.h"
#include "support/remote_servers.h"
#include "support/test_install.h"

using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

constexpr uint16_t kSshPort = 22222;
const std::string kNoSession = "Phiên SSH không tồn tại";
const std::string kReplacement = "\xEF\xBF\xBD";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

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
