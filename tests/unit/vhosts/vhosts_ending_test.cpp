// The program ends while sync_vhosts waits for the administrator's consent:
// the wait is given up, what it started is ended, and the sync is taken back.
#include "vhosts/vhosts.h"

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "support/folder_context.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(SyncVhostsEnding, TheWaitForConsentEndsWithTheProgramAndTheSyncIsTakenBack) {
  TempDir dir("varnoke-vhosts-ending");
  // A hosts file this user may not create (its folder is missing), so the
  // helper is asked; pkexec's stand-in waits at its "password prompt" for
  // ever, with a child of its own in its group.
  const fs::path hosts = dir / "no-folder" / "hosts";
  const fs::path helper = dir / "helper";
  write_file(helper, "");
  const fs::path elevation = dir / "pkexec";
  write_file(elevation, "#!/bin/sh\nsleep 600 &\necho $! > '" + (dir / "child").string() +
                            "'\necho $$ > '" + (dir / "started").string() + "'\nwait\n");
  fs::permissions(elevation, fs::perms(0755));
  ScopedEnv env({{"VARNOKE_HOSTS_FILE", hosts.string()},
                 {"VARNOKE_HOSTS_HELPER", helper.string()},
                 {"VARNOKE_ELEVATION_PROGRAM", elevation.string()}});

  FolderContext app(dir / "data");
  const std::string list_before =
      R"([{"id":"0","hostname":"old.test","path":"/o","active":true,"php_version":null}])";
  write_file(dir / "data" / "vhosts.json", list_before);
  write_file(dir / "data" / "httpd-vhosts.conf", "# old\n");

  const std::vector<vhosts::Vhost> list = {{"1", "new.test", (dir / "new").string(), true, {}}};
  auto sync = std::async(std::launch::async, [&] {
    return vhosts::sync_vhosts(app, list, 8080, (dir / "www").string());
  });
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(dir / "started")) << "the stand-in never ran";
  // Still waiting: nothing has answered.
  EXPECT_EQ(sync.wait_for(300ms), std::future_status::timeout);

  app.begin_ending();
  ASSERT_EQ(sync.wait_for(20s), std::future_status::ready) << "the sync still waits";
  auto answer = sync.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: "
            "Varnoke đang đóng nên đã dừng việc xin quyền quản trị; file hosts chưa được sửa.");
  EXPECT_EQ(read_file(dir / "data" / "vhosts.json"), list_before);
  EXPECT_EQ(read_file(dir / "data" / "httpd-vhosts.conf"), "# old\n");
  EXPECT_FALSE(fs::exists(hosts));

  // The stand-in and what it started are ended.
  const pid_t child = std::stoi(read_file(dir / "child"));
  bool ended = gone(child);
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(50ms);
    ended = gone(child);
  }
  EXPECT_TRUE(ended) << "the stand-in's child " << child << " still runs";
  if (!ended) ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace varnoke::test
