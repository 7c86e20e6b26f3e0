// Several windows' commands at once, each window's synchronous calls on a
// worker of its own as the shell runs them, against the stores they share:
// the vault, known_hosts, the SSH and local terminal sessions. Run under the
// sanitizers: nothing lost, nothing duplicated, no crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "base/file_io.h"
#include "base/tasks.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// A port no other test's sshd uses.
constexpr uint16_t kSshPort = 22177;

// The program's folders in a temporary root for as long as it lives (the
// commands here run in this process, so it is the process's environment).
class OwnFolders {
 public:
  OwnFolders() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "VARNOKE_HOSTS_FILE"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(root_.path() / "home");
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
    ::setenv("VARNOKE_HOSTS_FILE", (root_.path() / "hosts").c_str(), 1);
  }
  ~OwnFolders() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  OwnFolders(const OwnFolders&) = delete;
  OwnFolders& operator=(const OwnFolders&) = delete;

 private:
  TempDir root_{"varnoke-windows"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One window as the shell serves it: its synchronous calls on its own
// worker, each named with the window. call() waits for the answer, as a page
// awaits it.
class Window {
 public:
  explicit Window(app::App& app, base::Caller caller = {})
      : app_(app), caller_(std::move(caller)) {}
  ~Window() { worker_.finish(std::chrono::seconds(60)); }

  // Sends a call; the future holds its answer.
  std::future<base::Answer> send(const std::string& cmd, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<base::Answer>>();
    auto answered = promise->get_future();
    auto responder = std::make_shared<base::Responder>(
        [promise](const base::Answer& answer) { promise->set_value(answer); });
    if (!app::invoke_handler(app_, cmd, std::move(args), responder, &worker_, caller_)) {
      ADD_FAILURE() << "no command " << cmd;
      responder->reject("no command");
    }
    return answered;
  }
  base::Answer call(const std::string& cmd, Json args = Json::object()) {
    return send(cmd, std::move(args)).get();
  }
  // The value of a call that must succeed.
  Json value(const std::string& cmd, Json args = Json::object()) {
    base::Answer answer = call(cmd, std::move(args));
    EXPECT_TRUE(answer.ok) << cmd << ": " << answer.error_text();
    return answer.value;
  }
  // Holds the window's later calls until `released` is ready, as a slow
  // listing does.
  void hold(std::shared_future<void> released) {
    auto entry = std::make_shared<base::CommandEntry>(
        base::CommandEntry{"test_hold",
                           base::Route::Sync,
                           {},
                           [released](base::Context&, const base::Caller&, const Json&) {
                             released.wait();
                             return base::Answer::success(nullptr);
                           }});
    app::dispatch(*entry, app_, Json::object(),
                  std::make_shared<base::Responder>([entry](const base::Answer&) {}), &worker_,
                  caller_);
  }
  // What the shell does when the window is gone.
  void close() {
    worker_.close();
    app_.window_closed(caller_);
  }

 private:
  app::App& app_;
  base::Caller caller_;
  base::SerialWorker worker_;
};

// Our open connections to `port` on this machine (ESTABLISHED, by the
// remote port, in /proc/net/tcp).
size_t connections_to(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  size_t open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = remote.find(':');
    if (colon != std::string::npos && std::stoul(remote.substr(colon + 1), nullptr, 16) == port &&
        state == "01") {
      ++open;
    }
  }
  return open;
}

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t line_count(const fs::path& file) {
  std::ifstream in(file);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ++lines;
  }
  return lines;
}

// The processes' locks that wait for the file at `path` (flock waiters of
// /proc/locks: "N: -> FLOCK ADVISORY WRITE pid maj:min:inode start end").
size_t lock_waiters(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  size_t waiting = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, mode, access, pid, file;
    fields >> number >> arrow >> kind >> mode >> access >> pid >> file;
    if (arrow == "->" && kind == "FLOCK" && file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0) {
      ++waiting;
    }
  }
  return waiting;
}

// Windows connecting at once to a host never seen before: each reads no
// record, the first records the key, and the others find that record under
// the lock rather than adding theirs. The test holds the lock until all of
// them wait for it, so they are sure to meet there.
TEST(Windows, FirstConnectionsToOneHostRecordItsKeyOnce) {
  OwnFolders folders;
  SshServer sshd(kSshPort);
  app::App app(std::nullopt);
  auto data = app.ensure_data_dir();
  ASSERT_TRUE(data.ok()) << data.error();
  const fs::path known_hosts = *data / "known_hosts";
  std::string id;
  {
    Window first(app);
    first.value("add_server", {{"server",
                                {{"id", ""},
                                 {"name", "new host"},
                                 {"host", "127.0.0.1"},
                                 {"port", sshd.port()},
                                 {"protocol", "sftp"},
                                 {"username", sshd.user()},
                                 {"password", nullptr},
                                 {"ssh_key", sshd.private_key()}}}});
    id = first.value("get_servers").at(0).at("id");
  }
  constexpr size_t kWindows = 3;
  std::vector<std::future<base::Answer>> answers;
  std::vector<std::unique_ptr<Window>> windows;
  {
    auto held = base::lock_file(known_hosts);
    ASSERT_TRUE(held.ok()) << held.error();
    for (size_t i = 0; i < kWindows; ++i) windows.push_back(std::make_unique<Window>(app));
    for (auto& window : windows) {
      answers.push_back(std::async(std::launch::async, [&window, &id] {
        return window->call("list_remote_dir", {{"serverId", id}, {"path", "/"}});
      }));
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lock_waiters(known_hosts) < kWindows && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(lock_waiters(known_hosts), kWindows);
  }
  for (auto& answer : answers) {
    const base::Answer got = answer.get();
    EXPECT_TRUE(got.ok) << got.error_text();
  }
  EXPECT_EQ(line_count(known_hosts), 1u);
}

// The vault changed by two windows while a third lists it and works on one
// of its servers, two windows opening and closing SSH terminals on it, and
// two opening and closing local terminals (one session id used by both).
TEST(Windows, CommandsOfSeveralWindowsAtOnceShareTheStores) {
  OwnFolders folders;
  SshServer sshd(kSshPort);
  std::atomic<size_t> events{0};
  app::App app(std::nullopt);
  auto data = app.ensure_data_dir();
  ASSERT_TRUE(data.ok()) << data.error();
  app.set_event_sink([&events](const std::string&, const Json&) { ++events; });

  auto server = [&sshd](const std::string& name) {
    return Json{{"server",
                 {{"id", ""},
                  {"name", name},
                  {"host", "127.0.0.1"},
                  {"port", sshd.port()},
                  {"protocol", "sftp"},
                  {"username", sshd.user()},
                  {"password", nullptr},
                  {"ssh_key", sshd.private_key()}}}};
  };
  std::string shared_id;
  {
    Window first(app);
    first.value("add_server", server("shared"));
    shared_id = first.value("get_servers").at(0).at("id");
  }

  constexpr int kEdits = 12;
  // What each editing window leaves in the vault.
  std::vector<std::set<std::string>> kept(2);
  std::atomic<int> editing{2};
  std::vector<std::thread> windows;
  for (int e = 0; e < 2; ++e) {
    windows.emplace_back([&, e] {
      Window window(app);
      for (int i = 0; i < kEdits; ++i) {
        const std::string name = "w" + std::to_string(e) + "-" + std::to_string(i);
        window.value("add_server", server(name));
        std::string id;
        for (const Json& s : window.value("get_servers")) {
          if (s.at("name") == name) id = s.at("id");
        }
        if (id.empty()) {
          ADD_FAILURE() << name << " was lost";
          continue;
        }
        if (i % 5 == 4) {
          window.value("delete_server", {{"id", id}});
          continue;
        }
        std::string final_name = name;
        if (i % 3 == 0) {
          final_name = name + "-renamed";
          window.value("update_server", {{"id", id},
                                         {"name", final_name},
                                         {"host", "127.0.0.1"},
                                         {"port", sshd.port()},
                                         {"protocol", "sftp"},
                                         {"username", sshd.user()},
                                         {"group", "g" + std::to_string(e)}});
        }
        kept[e].insert(final_name);
      }
      window.value("add_group", {{"name", "g" + std::to_string(e)}});
      --editing;
    });
  }
  // Lists the vault and the server's folder until the editors are done.
  windows.emplace_back([&] {
    Window window(app);
    int rounds = 0;
    while (editing > 0 || rounds < 3) {
      const Json config = window.value("get_server_config");
      std::set<std::string> ids;
      for (const Json& s : config.at("servers")) {
        EXPECT_TRUE(ids.insert(s.at("id").get<std::string>()).second) << "duplicated " << s;
      }
      EXPECT_TRUE(ids.count(shared_id));
      EXPECT_TRUE(
          window.value("list_remote_dir", {{"serverId", shared_id}, {"path", "/"}}).is_array());
      ++rounds;
    }
  });
  for (int t = 0; t < 2; ++t) {
    windows.emplace_back([&, t] {
      Window window(app);
      for (int i = 0; i < 3; ++i) {
        const std::string id = "ssh-" + std::to_string(t) + "-" + std::to_string(i);
        window.value("ssh_connect_by_server_id", {{"sessionId", id}, {"serverId", shared_id}});
        window.value("ssh_resize", {{"sessionId", id}, {"cols", 100u}, {"rows", 30u}});
        window.value("ssh_write", {{"sessionId", id}, {"data", "echo hello\n"}});
        window.value("ssh_disconnect", {{"sessionId", id}});
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    windows.emplace_back([&, t] {
      Window window(app);
      for (int i = 0; i < 8; ++i) {
        const std::string id = i % 2 == 0 ? "local-shared" : "local-" + std::to_string(t);
        window.value("local_terminal_spawn", {{"sessionId", id}, {"initialPath", ""}});
        // The shared id may have been taken over by the other window meanwhile:
        // the write then reaches the newer session, or none once it is closed.
        base::Answer wrote =
            window.call("local_terminal_write", {{"sessionId", id}, {"data", "true\n"}});
        if (!wrote.ok) {
          EXPECT_EQ(wrote.error_text(), "Phiên không tồn tại");
        }
        window.value("local_terminal_disconnect", {{"sessionId", id}});
      }
    });
  }
  for (std::thread& window : windows) window.join();

  // Every server kept by an editor is there once; none deleted is back.
  Window check(app);
  std::multiset<std::string> names;
  for (const Json& s : check.value("get_servers")) names.insert(s.at("name").get<std::string>());
  std::multiset<std::string> expected{"shared"};
  for (const auto& set : kept) expected.insert(set.begin(), set.end());
  EXPECT_EQ(names, expected);
  std::multiset<std::string> groups;
  const Json config = check.value("get_server_config");
  for (const Json& g : config.at("groups")) groups.insert(g.get<std::string>());
  EXPECT_EQ(groups, (std::multiset<std::string>{"g0", "g1"}));
  EXPECT_EQ(line_count(*data / "known_hosts"), 1u);
  // No terminal session is left behind.
  for (const char* id : {"local-shared", "local-0", "local-1"}) {
    EXPECT_EQ(check.call("local_terminal_write", {{"sessionId", id}, {"data", "x"}}).error_text(),
              "Phiên không tồn tại");
  }
  for (const char* id : {"ssh-0-0", "ssh-1-2"}) {
    EXPECT_EQ(check.call("ssh_write", {{"sessionId", id}, {"data", "x"}}).error_text(),
              "Phiên SSH không tồn tại");
  }
  EXPECT_GT(events.load(), 0u);
}

// An SSH terminal lives no longer than its window. One opened before the
// window closed (its page then sent no disconnect: it no longer answered)
// ends at the close; one whose connection was still to be made, behind a
// slow call of the same window, is closed as soon as it is made.
TEST(Windows, AClosedWindowsSshSessionEndsWheneverItOpened) {
  OwnFolders folders;
  SshServer sshd(kSshPort);
  app::App app(std::nullopt);
  Window main(app, {"main", 1});
  main.value("add_server", {{"server",
                             {{"id", ""},
                              {"name", "terminal host"},
                              {"host", "127.0.0.1"},
                              {"port", sshd.port()},
                              {"protocol", "ssh"},
                              {"username", sshd.user()},
                              {"password", nullptr},
                              {"ssh_key", sshd.private_key()}}}});
  const std::string server_id = main.value("get_servers").at(0).at("id");
  uint64_t number = 1;
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "opened before the close" : "opened after the close");
    const std::string id = before ? "ssh_before" : "ssh_after";
    const Json connect{{"sessionId", id}, {"serverId", server_id}};
    Window window(app, {"ssh_terminal_" + id, ++number});
    if (before) {
      window.value("ssh_connect_by_server_id", connect);
      ASSERT_EQ(connections_to(sshd.port()), 1u);
      window.close();
    } else {
      std::promise<void> release;
      window.hold(release.get_future().share());
      auto opened = window.send("ssh_connect_by_server_id", connect);
      window.close();
      release.set_value();
      EXPECT_EQ(opened.get().error_text(),
                "Lỗi khởi chạy shell: the window that opened the session has closed");
    }
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return connections_to(sshd.port()) == 0; }))
        << "the session's connection is still open";
    EXPECT_EQ(main.call("ssh_write", {{"sessionId", id}, {"data", "x"}}).error_text(),
              "Phiên SSH không tồn tại");
  }
}

}  // namespace
}  // namespace varnoke::test
