// Which hosts helper the program would run, and when it may write a file
// itself.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/constants.h"
#include "platform/hosts_helper.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// An absent value removes the variable while an empty string sets it to empty, so the cases below
// can tell the two apart. The last argument of setenv replaces whatever the previous case left.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(HostsHelper, MeantOnlyForTheSystemFileUnlessNamed) {
  struct Case {
    std::optional<std::string> hosts_file, helper;
    std::optional<std::string> expected;
  };
  const std::string installed = platform::kHostsHelperProgram;
  // With no helper named, the result depends on the hosts file: unset, empty, and both spellings
  // of /etc/hosts give the installed program, while /tmp/my-hosts gives none. A named helper wins
  // for either file, but an empty name counts as no name, as the last row shows.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, installed},
      {"", std::nullopt, installed},
      {"/etc/hosts", std::nullopt, installed},
      {"/etc//hosts", std::nullopt, installed},
      {"/tmp/my-hosts", std::nullopt, std::nullopt},
      {"/tmp/my-hosts", "/opt/helper", "/opt/helper"},
      {std::nullopt, "/opt/helper", "/opt/helper"},
      {"/tmp/my-hosts", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosts_file.value_or("(unset)") + " | " + c.helper.value_or("(unset)"));
    set_or_unset("VARNOKE_HOSTS_FILE", c.hosts_file);
    set_or_unset("VARNOKE_HOSTS_HELPER", c.helper);
    auto helper = platform::hosts_helper();
    // This has to stop the test on a mismatch, because the comparison below dereferences the
    // expected value.
    ASSERT_EQ(helper.has_value(), c.expected.has_value());
    if (helper) {
      EXPECT_EQ(helper->string(), *c.expected);
    }
  }
  ::unsetenv("VARNOKE_HOSTS_FILE");
  ::unsetenv("VARNOKE_HOSTS_HELPER");
}

TEST(HostsHelper, MayWriteAFileOrCreateItInItsFolder) {
  TempDir root("varnoke-hosts-helper");
  write_file(root / "hosts", "127.0.0.1 localhost\n");
  EXPECT_TRUE(platform::may_write_file(root / "hosts"));
  // The file need not exist as long as its folder does; the next check has no folder to create it
  // in.
  EXPECT_TRUE(platform::may_write_file(root / "new-hosts"));
  EXPECT_FALSE(platform::may_write_file(root / "missing" / "hosts"));
  // The link itself sits in a writable folder, but its target's folder is missing, so the answer
  // must follow the link.
  fs::create_symlink(root / "missing" / "hosts", root / "dangling");
  EXPECT_FALSE(platform::may_write_file(root / "dangling"));
}

// A helper installed by an earlier version reads the plain array of names
// alone: it is still run with one when no stored names are sent, and its
// refusal of the object is told as an older helper, with the set-up command.
TEST(HostsHelper, AnOlderHelperThatRefusesTheObjectIsNamed) {
  TempDir root("varnoke-older-helper");
  const fs::path elevation = root / "pkexec";
  // Runs its arguments as the current user, so the test needs no administrator rights.
  write_file(elevation, "#!/bin/sh\nexec \"$@\"\n");
  const fs::path helper = root / "helper";
  // Accepts input whose first character is an opening bracket; anything else gets the message on
  // stderr and exit code 2.
  write_file(helper,
             "#!/bin/sh\n"
             "case \"$(cat)\" in \"[\"*) exit 0 ;; esac\n"
             "echo 'varnoke-hosts-helper: stdin phải là một mảng JSON các tên miền.' >&2\n"
             "exit 2\n");
  fs::permissions(elevation, fs::perms(0755));
  fs::permissions(helper, fs::perms(0755));
  ScopedEnv env({{"VARNOKE_ELEVATION_PROGRAM", elevation.string()}});

  EXPECT_TRUE(platform::run_hosts_helper(helper, {"a.test"}, {}).ok());
  // One stored name is enough to switch the input from the array to the object.
  const Status refused = platform::run_hosts_helper(helper, {"a.test"}, {"old.test"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "chương trình ghi file hosts với quyền quản trị đã cài (" + helper.string() +
                ") cũ hơn bản Varnoke này nên không đọc được danh sách tên Varnoke gửi; file hosts "
                "chưa được sửa. Chạy \"sudo make deps\" một lần trong thư mục mã nguồn Varnoke "
                "(xem README) để cài bản mới.");
}

}  // namespace
}  // namespace varnoke::test
