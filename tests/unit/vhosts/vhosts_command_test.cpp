// get_vhosts and sync_vhosts through the headless runner, on a data folder and
// a hosts file of the test's own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "support/scoped_mount.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

const char* const kSaved = "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.";

struct Env : TestInstall {
  Env() : TestInstall("varnoke-vhosts") {}
  fs::path www = root / "www";

  Json sync_args(const Json& vhosts, const std::string& document_root = "") const {
    return Json{{"vhosts", vhosts},
                {"port", 8080},
                {"documentRoot", document_root.empty() ? www.string() : document_root}};
  }
};

Json site(const std::string& hostname, const std::string& path, bool active,
          const Json& php = nullptr) {
  return Json{{"id", "1"},
              {"hostname", hostname},
              {"path", path},
              {"active", active},
              {"php_version", php}};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(GetVhosts, MissingOrDamagedFileReadsAsEmpty) {
  Env env;
  Invoker runner(env.options());
  EXPECT_EQ(runner.value("get_vhosts"), Json::array());
  EXPECT_FALSE(fs::exists(env.data / "vhosts.json"));

  const std::string good = R"([{"id":"1","hostname":"a.test","path":"/p","active":true}])";
  for (
      const std::string& text : std::vector<std::string>{
          "", " \n", good + " x",
          R"([{"id":"1","hostname":"a","path":"/p","active":true},{"id":"2","hostname":"b","path":"/q"}])",
          R"([{"id":"1","id":"2","hostname":"a","path":"/p","active":true}])",
          std::string(R"([{"id":"1","hostname":"caf)") + "\xe9" +
              R"(","path":"/p","active":true}])"}) {
    SCOPED_TRACE(text);
    write_file(env.data / "vhosts.json", text);
    EXPECT_EQ(runner.value("get_vhosts"), Json::array());
    EXPECT_EQ(read_file(env.data / "vhosts.json"), text);  // reading never changes it
  }
  write_file(env.data / "vhosts.json", good + "\n");
  EXPECT_EQ(runner.value("get_vhosts"), Json::array({site("a.test", "/p", true)}));
}

TEST(SyncVhosts, WritesListApacheFileAndHostsBlock) {
  Env env;
  // Foreign lines with CRLF, an old block in the middle, no final line feed.
  const std::string foreign_head = "127.0.0.1\tlocalhost\r\n# keep me \xe9\r\n";
  const std::string foreign_tail = "::1 ip6-localhost\r\n10.0.0.5 nas";
  write_file(env.hosts, foreign_head +
                            "# === VARNOKE VHOSTS ===\r\n127.0.0.1 stale.test\r\n"
                            "# === END VARNOKE VHOSTS ===\r\n" +
                            foreign_tail);
  Invoker runner(env.options());

  Json first = Json::array({site("a.test", "/p\\a", true, ""), site("b.test", "/srv/b", false)});
  first[0]["extra"] = "dropped";
  EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(first)), kSaved);

  EXPECT_EQ(read_file(env.hosts), foreign_head + foreign_tail +
                                      "\n# === VARNOKE VHOSTS ===\n127.0.0.1 a.test\n"
                                      "# === END VARNOKE VHOSTS ===\n");
  EXPECT_EQ(read_file(env.data / "vhosts.json"),
            "[\n  {\n    \"id\": \"1\",\n    \"hostname\": \"a.test\",\n"
            "    \"path\": \"/p\\\\a\",\n    \"active\": true,\n    \"php_version\": \"\"\n"
            "  },\n  {\n    \"id\": \"1\",\n    \"hostname\": \"b.test\",\n"
            "    \"path\": \"/srv/b\",\n    \"active\": false,\n    \"php_version\": null\n  }\n]");
  const std::string conf = read_file(env.data / "httpd-vhosts.conf");
  EXPECT_EQ(conf.rfind("# --- FILE TẠO TỰ ĐỘNG BỞI VARNOKE ---\n\n<VirtualHost *:8080>\n", 0), 0u);
  EXPECT_NE(conf.find("    ServerName a.test\n    DocumentRoot \"/p/a\"\n    <Directory"),
            std::string::npos);
  EXPECT_EQ(conf.find("b.test"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(env.www));

  Json listed = runner.value("get_vhosts");
  first[0].erase("extra");
  EXPECT_EQ(listed, first);

  // A second sync replaces the block instead of adding one.
  Json second = Json::array({site("c.test", "/srv/c", true), site("d.test", "/srv/d", true)});
  EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(second)), kSaved);
  EXPECT_EQ(read_file(env.hosts), foreign_head + foreign_tail +
                                      "\n# === VARNOKE VHOSTS ===\n127.0.0.1 c.test\n"
                                      "127.0.0.1 d.test\n# === END VARNOKE VHOSTS ===\n");
  EXPECT_EQ(runner.value("get_vhosts"), second);
  EXPECT_EQ(names_in(env.data).size(), 4u)
      << "vhosts.json, httpd-vhosts.conf, .migrated and the lock file";
}

TEST(SyncVhosts, RefusedInputWritesNothing) {
  struct Case {
    Json vhosts;
    std::string document_root;  // "" = the default folder
    const char* error;          // start of the answer
  };
  const std::vector<Case> cases = {
      {Json::array({site("a.test\n127.0.0.1 bank.example", "/p", true)}), "",
       "Tên miền của vhost thứ 1 không hợp lệ: phải là một tên"},
      {Json::array({site("mysite.test www.google.com", "/p", true)}), "",
       "Tên miền của vhost thứ 1 (mysite.test www.google.com) không hợp lệ"},
      {Json::array({site("", "/p", true)}), "", "Tên miền của vhost thứ 1 không hợp lệ"},
      {Json::array({site("a.test", "/p", true)}), "relative/www",
       "Thư mục gốc (documentRoot) không hợp lệ: phải là đường dẫn tuyệt đối."},
      {Json::array({site("a.test", "/p", true), site("b.test", "/q\"\nErrorLog \"|/bin/sh", true)}),
       "", "Đường dẫn của vhost thứ 2 (b.test) không hợp lệ"},
      {Json::array({site("a.test", "/p", true, "../../../../tmp/x")}), "",
       "Phiên bản PHP của vhost thứ 1 (a.test) không hợp lệ"},
      {Json::array({site("a.test", "/p", true)}), "/tmp/www\r\nInclude /etc",
       "Thư mục gốc (documentRoot) không hợp lệ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vhosts.dump());
    Env env;
    write_file(env.hosts, "127.0.0.1 localhost\r\n");
    Invoker runner(env.options());
    std::string error = runner.error("sync_vhosts", env.sync_args(c.vhosts, c.document_root));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(read_file(env.hosts), "127.0.0.1 localhost\r\n");
    EXPECT_FALSE(fs::exists(env.data / "vhosts.json"));
    EXPECT_FALSE(fs::exists(env.data / "httpd-vhosts.conf"));
    EXPECT_FALSE(fs::exists(env.www));
    EXPECT_FALSE(fs::exists("relative"));
  }
}

TEST(SyncVhosts, HostsFileFailures) {
  const Json list = Json::array({site("a.test", "/p", true)});
  {
    // Exists but cannot be read: an error before anything is written.
    Env env;
    fs::create_directories(env.hosts);
    Invoker runner(env.options());
    EXPECT_EQ(
        runner.error("sync_vhosts", env.sync_args(list)),
        "Không thể đọc file hosts (" + env.hosts.string() + "): Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(env.data / "vhosts.json"));
    EXPECT_FALSE(fs::exists(env.data / "httpd-vhosts.conf"));
  }
  {
    // Cannot be written: an error, and the stored list and the Apache file
    // are put back as they were, so a retry adds a site once.
    Env env;
    Invoker::Options options = env.options();
    options.hosts_file = env.root / "missing-folder" / "hosts";
    Invoker runner(options);
    const std::string list_before =
        "[{\"id\":\"0\",\"hostname\":\"old.test\",\"path\":\"/o\",\"active\":true}]";
    write_file(env.data / "vhosts.json", list_before);
    write_file(env.data / "httpd-vhosts.conf", "# old\n");
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(runner.error("sync_vhosts", env.sync_args(list)),
                "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! "
                "Lỗi: No such file or directory (os error 2)");
      EXPECT_EQ(read_file(env.data / "vhosts.json"), list_before);
      EXPECT_EQ(read_file(env.data / "httpd-vhosts.conf"), "# old\n");
    }
    // None there before: none after.
    fs::remove(env.data / "vhosts.json");
    fs::remove(env.data / "httpd-vhosts.conf");
    EXPECT_FALSE(runner.error("sync_vhosts", env.sync_args(list)).empty());
    EXPECT_FALSE(fs::exists(env.data / "vhosts.json"));
    EXPECT_FALSE(fs::exists(env.data / "httpd-vhosts.conf"));
    // A damaged list kept aside comes back in place, and nothing is left aside.
    write_file(env.data / "vhosts.json", "[{\"id\":");
    EXPECT_FALSE(runner.error("sync_vhosts", env.sync_args(list)).empty());
    EXPECT_EQ(read_file(env.data / "vhosts.json"), "[{\"id\":");
    for (const std::string& name : names_in(env.data)) {
      EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
    }
  }
}

// A hosts path that is a FIFO or a device would make a read wait without
// end (or write to the device): refused at once, nothing written.
TEST(SyncVhosts, HostsFileThatIsNoRegularFileIsRefusedAtOnce) {
  const Json list = Json::array({site("a.test", "/p", true)});
  Env env;
  const fs::path fifo = env.root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path device = env.root / "device";
  fs::create_symlink("/dev/null", device);
  Invoker::Options options = env.options();
  for (const fs::path& hosts : {fifo, device}) {
    SCOPED_TRACE(hosts.string());
    options.hosts_file = hosts;
    Invoker runner(options);
    EXPECT_EQ(runner.error("sync_vhosts", env.sync_args(list), std::chrono::seconds(20)),
              "Không thể đọc file hosts (" + hosts.string() +
                  "): không phải là một file thường (có thể là FIFO hay thiết bị), nên không "
                  "đọc hay ghi nó.");
    // The runner still answers the next call.
    EXPECT_EQ(runner.value("get_vhosts", Json::object(), std::chrono::seconds(20)), Json::array());
    EXPECT_FALSE(fs::exists(env.data / "vhosts.json"));
    EXPECT_FALSE(fs::exists(env.data / "httpd-vhosts.conf"));
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A site an older list holds whose name the rule now refuses stays in the
// list but is left out of Apache's file and the hosts block, and no longer
// blocks a save; a new site with such a name is still refused.
TEST(SyncVhosts, StoredSitesTheRuleNowRefusesAreSkippedWithANotice) {
  Env env;
  write_file(env.hosts, "127.0.0.1 localhost\n");
  Json old_list = Json::array({site("good.test", "/srv/good", true), site("a..b", "/srv/ab", true),
                               site("-", "/srv/dash", false)});
  old_list[1]["id"] = "2";
  old_list[2]["id"] = "3";
  write_file(env.data / "vhosts.json", old_list.dump(2));
  Invoker runner(env.options());

  // The start-up sync sends the stored list back unchanged.
  Json stored = runner.value("get_vhosts");
  ASSERT_EQ(stored, old_list);
  const std::string notice =
      " Bỏ qua 2 vhost đã lưu từ trước mà nay không hợp lệ (vẫn giữ trong danh sách, nhưng không "
      "ghi vào cấu hình Apache và file hosts): vhost thứ 2 (a..b), vhost thứ 3 (-). Hãy sửa hoặc "
      "xoá chúng.";
  EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(stored)), std::string(kSaved) + notice);

  // A later add saves; the skipped sites stay listed but are never served.
  Json added = stored;
  added.push_back(site("new.test", "/srv/new", true));
  EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(added)), std::string(kSaved) + notice);
  EXPECT_EQ(runner.value("get_vhosts"), added);
  EXPECT_EQ(read_file(env.hosts),
            "127.0.0.1 localhost\n# === VARNOKE VHOSTS ===\n127.0.0.1 good.test\n"
            "127.0.0.1 new.test\n# === END VARNOKE VHOSTS ===\n");
  const std::string conf = read_file(env.data / "httpd-vhosts.conf");
  EXPECT_NE(conf.find("ServerName new.test\n"), std::string::npos);
  EXPECT_EQ(conf.find("a..b"), std::string::npos);
  EXPECT_EQ(conf.find("/srv/ab"), std::string::npos);

  // A new site, or a stored one moved elsewhere, with such a name: refused.
  Json bad = added;
  bad.push_back(site(".lead", "/srv/lead", true));
  EXPECT_EQ(
      runner.error("sync_vhosts", env.sync_args(bad)).rfind("Tên miền của vhost thứ 5 (.lead)", 0),
      0u);
  Json moved = added;
  moved[1]["path"] = "/srv/elsewhere";
  EXPECT_EQ(
      runner.error("sync_vhosts", env.sync_args(moved)).rfind("Tên miền của vhost thứ 2 (a..b)", 0),
      0u);
  EXPECT_EQ(runner.value("get_vhosts"), added);

  // Deleting them leaves a plain success.
  Json cleaned = Json::array({added[0], added[3]});
  EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(cleaned)), kSaved);
}

// A block a stopped write cut short: the lines of the sites stored before
// the save (active or not) and of the new list go; the user's own one-name
// lines after the marker, "localhost" among them, stay.
TEST(SyncVhosts, ABlockCutShortLosesOnlyTheStoredSitesLines) {
  Env env;
  struct Case {
    const char* name;
    std::string hosts;
    std::string after;
  };
  const std::string block =
      "# === VARNOKE VHOSTS ===\n127.0.0.1 new.test\n# === END VARNOKE VHOSTS ===\n";
  const std::vector<Case> cases = {
      {"stored sites, the last line cut",
       "127.0.0.1 localhost\n# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 new.test\n"
       "127.0.0.1 idle.te",
       "127.0.0.1 localhost\n" + block},
      {"a name never stored",
       "127.0.0.1 localhost\n# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 mybox\n",
       "127.0.0.1 localhost\n127.0.0.1 old.test\n127.0.0.1 mybox\n" + block},
      {"localhost after a marker on the first line",
       "# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 localhost\n",
       "127.0.0.1 old.test\n127.0.0.1 localhost\n" + block},
  };
  Json old_list =
      Json::array({site("old.test", "/srv/old", true), site("idle.test", "/srv/idle", false)});
  old_list[1]["id"] = "2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(env.data / "vhosts.json", old_list.dump(2));
    write_file(env.hosts, c.hosts);
    Invoker runner(env.options());
    EXPECT_EQ(runner.value("sync_vhosts",
                           env.sync_args(Json::array({site("new.test", "/srv/new", true)}))),
              kSaved);
    EXPECT_EQ(read_file(env.hosts), c.after);
  }
}

TEST(SyncVhosts, HostsFileIsReplacedWholeKeepingItsModeAndLink) {
  Env env;
  const fs::path real = env.root / "etc" / "hosts.real";
  write_file(real, "127.0.0.1 localhost\n");
  fs::permissions(real, fs::perms(0604));
  fs::create_symlink(real, env.hosts);
  Invoker runner(env.options());
  EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(Json::array({site("a.test", "/p", true)}))),
            kSaved);
  EXPECT_TRUE(fs::is_symlink(env.hosts)) << "the link stays, its target is replaced";
  EXPECT_EQ(read_file(real),
            "127.0.0.1 localhost\n# === VARNOKE VHOSTS ===\n127.0.0.1 a.test\n"
            "# === END VARNOKE VHOSTS ===\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0604));
  EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"hosts.real"})
      << "no temporary file is left";
}

TEST(SyncVhosts, ConcurrentSyncsLeaveOneWholeBlock) {
  Env env;
  const std::string foreign = "127.0.0.1 localhost\n10.0.0.5 nas # the user's\n";
  write_file(env.hosts, foreign);
  // Lists of different lengths, so that a mixed or half-cut write would show.
  auto list = [](int runner, int round) {
    Json sites = Json::array();
    for (int i = 0; i < (runner * 7 + round) % 23; ++i) {
      sites.push_back(
          site("r" + std::to_string(runner) + "-" + std::to_string(i) + ".test", "/p", true));
    }
    return sites;
  };
  constexpr int kRunners = 6, kRounds = 15;
  std::vector<std::unique_ptr<Invoker>> runners;
  for (int r = 0; r < kRunners; ++r) runners.push_back(std::make_unique<Invoker>(env.options()));
  for (int round = 0; round < kRounds; ++round) {
    for (int r = 0; r < kRunners; ++r) {
      runners[r]->send_line(
          Json{{"id", round}, {"cmd", "sync_vhosts"}, {"args", env.sync_args(list(r, round))}}
              .dump());
    }
  }
  for (auto& runner : runners) {
    for (int round = 0; round < kRounds; ++round) {
      auto answer = runner->next_answer(std::chrono::seconds(60));
      ASSERT_TRUE(answer.has_value());
      EXPECT_TRUE((*answer)["ok"].get<bool>()) << answer->dump();
    }
    EXPECT_EQ(runner->finish(), 0);
  }
  const std::string text = read_file(env.hosts);
  ASSERT_EQ(text.rfind(foreign + "# === VARNOKE VHOSTS ===\n", 0), 0u) << text;
  // The block is one runner's last list exactly.
  bool matches_a_last_list = false;
  for (int r = 0; r < kRunners; ++r) {
    std::string block = "# === VARNOKE VHOSTS ===\n";
    for (const auto& s : list(r, kRounds - 1)) {
      block += "127.0.0.1 " + s["hostname"].get<std::string>() + "\n";
    }
    block += "# === END VARNOKE VHOSTS ===\n";
    if (text == foreign + block) matches_a_last_list = true;
  }
  EXPECT_TRUE(matches_a_last_list) << text;
}

// Another copy of the program (or another window) holding the sync lock, as
// one waiting at the administrator's password prompt does: a sync waits a
// while for it, then says why it gives up; a holder that lets go in time is
// simply waited for.
TEST(SyncVhosts, ALockHeldByAnotherCopyIsWaitedForAWhileOnly) {
  Env env;
  write_file(env.hosts, "127.0.0.1 localhost\n");
  fs::create_directories(env.data);
  const fs::path lock_path = env.data / ".vhosts.lock";
  const Json list = Json::array({site("a.test", "/p", true)});
  Invoker runner(env.options());
  {
    auto held = base::lock_file(lock_path);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(runner.error("sync_vhosts", env.sync_args(list)),
              "Một bản Varnoke khác (hoặc một cửa sổ khác) đang lưu danh sách vhost, có thể đang "
              "chờ nhập mật khẩu quản trị để sửa file hosts. Vui lòng thử lại sau khi việc đó "
              "xong.");
    EXPECT_FALSE(fs::exists(env.data / "vhosts.json"));
    EXPECT_EQ(read_file(env.hosts), "127.0.0.1 localhost\n");
  }
  auto held = std::make_optional(base::lock_file(lock_path));
  ASSERT_TRUE(held->ok());
  runner.send_line(Json{{"id", 1}, {"cmd", "sync_vhosts"}, {"args", env.sync_args(list)}}.dump());
  EXPECT_FALSE(runner.next_answer(std::chrono::seconds(1)).has_value()) << "it waits";
  held.reset();
  auto answer = runner.next_answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["value"], kSaved) << answer->dump();
}

TEST(SyncVhosts, StateFileProblems) {
  const Json list = Json::array({site("a.test", "/p", true)});
  {
    // A stored list that no longer reads is kept aside, not overwritten.
    Env env;
    write_file(env.data / "vhosts.json", "[{\"id\":\"1\",\"hostname\":\"mine.test\"");
    Invoker runner(env.options());
    EXPECT_EQ(runner.value("sync_vhosts", env.sync_args(list)), kSaved);
    EXPECT_EQ(runner.value("get_vhosts"), list);
    std::vector<std::string> aside;
    for (const std::string& name : names_in(env.data)) {
      if (name.rfind("vhosts.json.corrupt-", 0) == 0) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(env.data / aside[0]), "[{\"id\":\"1\",\"hostname\":\"mine.test\"");
  }
  {
    // vhosts.json cannot be written: the system's error alone, nothing else written.
    Env env;
    fs::create_directories(env.data / "vhosts.json" / "inside");
    Invoker runner(env.options());
    EXPECT_EQ(runner.error("sync_vhosts", env.sync_args(list)), "Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(env.data / "httpd-vhosts.conf"));
    EXPECT_FALSE(fs::exists(env.hosts));
  }
  {
    // The data folder's disk is full: vhosts.json is left as it was, which
    // needs no putting back, and the error is the system's alone.
    Env env;
    fs::create_directories(env.data);
    ScopedMount disk(env.data, "tmpfs", "size=64k,mode=0700");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const std::string list_before =
        "[{\"id\":\"0\",\"hostname\":\"old.test\",\"path\":\"/o\",\"active\":true}]";
    write_file(env.data / "vhosts.json", list_before);
    Invoker runner(env.options());
    EXPECT_EQ(runner.value("get_vhosts").size(), 1u);
    {
      auto filler = base::open_file(
          env.data / "filler", {.access = base::Access::Write, .create = base::Create::Truncate});
      ASSERT_TRUE(filler.ok());
      const std::string chunk(4096, 'x');
      while (base::write_all(filler->get(), chunk).ok()) {
      }
      while (base::write_all(filler->get(), "x").ok()) {
      }
    }
    EXPECT_EQ(runner.error("sync_vhosts", env.sync_args(list)),
              "No space left on device (os error 28)");
    EXPECT_EQ(read_file(env.data / "vhosts.json"), list_before);
    EXPECT_EQ(runner.finish(), 0);
  }
}

}  // namespace
}  // namespace varnoke::test
