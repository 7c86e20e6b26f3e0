// A save of our hosts block written in place and stopped after any byte:
// the next save, which knows only the list being saved, gives exactly the
// file a save that never stopped gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "vhosts/hosts_block.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

std::vector<std::string> names(const std::string& prefix, int count) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i) + ".test");
  return list;
}

std::string block(const std::vector<std::string>& hostnames) {
  std::string text = std::string(vhosts::kHostsBlockBegin) + "\n";
  for (const std::string& name : hostnames) text += "127.0.0.1 " + name + "\n";
  return text + vhosts::kHostsBlockEnd + "\n";
}

bool is_name_byte(char c) {
  return c != '\n' && c != ' ' && c != '#';
}

TEST(HostsWrite, AStopAtAnyByteIsPutRightExactlyByTheNextSave) {
  const std::string above = "127.0.0.1 localhost\n10.0.0.5 nas\n# above our block\n";
  const std::string after = "192.168.1.9 printer # after our block\n";
  struct Case {
    const char* name;
    std::string old_text;
    std::vector<std::string> old_list;
    std::vector<std::string> new_list;
  };
  std::vector<Case> cases = {
      {"a shorter list over a longer one, a user's line after our block",
       above + block(names("old-site-", 30)) + after, names("old-site-", 30), names("n", 3)},
  };
  // A longer list over a shorter one, its names as long as it takes for the
  // old text's last byte to fall inside a name of the new one.
  for (int pad = 0;; ++pad) {
    Case longer{"a longer list over a shorter one, the old end inside a name",
                above + block(names("o", 3)), names("o", 3),
                names("new-site-" + std::string(pad, 'x') + "-", 30)};
    const std::string written = vhosts::rewrite_hosts_block(longer.old_text, longer.new_list);
    if (is_name_byte(written[longer.old_text.size() - 1]) &&
        is_name_byte(written[longer.old_text.size()])) {
      cases.push_back(std::move(longer));
      break;
    }
    ASSERT_LT(pad, 40);
  }

  TempDir dir;
  const fs::path hosts = dir / "hosts";
  const base::ForeignWrite how{.record = dir / "hosts.record", .in_place = true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(hosts, c.old_text);
    ASSERT_TRUE(vhosts::replace_hosts_block(hosts, c.new_list, c.old_list, how).ok());
    const std::string whole = read_file(hosts);
    ASSERT_EQ(whole, vhosts::rewrite_hosts_block(c.old_text, c.new_list));
    // Every byte of the padded text, and past it the stop after the cut.
    const size_t last = std::max(whole.size(), c.old_text.size()) + 1;
    for (size_t stop = 0; stop <= last; ++stop) {
      write_file(hosts, c.old_text);
      base::ForeignWrite stopped = how;
      stopped.stop_after = stop;
      ASSERT_FALSE(vhosts::replace_hosts_block(hosts, c.new_list, c.old_list, stopped).ok());
      const std::string torn = read_file(hosts);
      ASSERT_TRUE(fs::exists(how.record));
      // What the program stored once the stopped save began: the new list.
      auto next = vhosts::replace_hosts_block(hosts, c.new_list, {}, how);
      ASSERT_TRUE(next.ok()) << next.error();
      ASSERT_EQ(read_file(hosts), whole) << "stopped after " << stop << " bytes:\n" << torn;
      ASSERT_FALSE(fs::exists(how.record));
    }
  }
}

}  // namespace
}  // namespace varnoke::test
