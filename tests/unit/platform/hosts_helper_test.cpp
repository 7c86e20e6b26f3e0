// Which hosts helper the program would run, and when it may write a file
// itself.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/constants.h"
#include "platform/hosts_helper.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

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
  EXPECT_TRUE(platform::may_write_file(root / "new-hosts"));
  EXPECT_FALSE(platform::may_write_file(root / "missing" / "hosts"));
  fs::create_symlink(root / "missing" / "hosts", root / "dangling");
  EXPECT_FALSE(platform::may_write_file(root / "dangling"));
}

}  // namespace
}  // namespace varnoke::test
