// A save of our hosts block written in place and stopped after any byte:
// the next save, which knows only the list being saved, gives exactly the
// file a save that never stopped gives, and after a hand edit nothing the
// stop left shows. The hosts file's lock, held by another program, is
// waited for a while only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/fd_io.h"
#include "platform/process.h"
#include "support/scoped_mount.h"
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

// The shapes every stop is tried on.
struct StopCase {
  const char* name;
  std::string old_text;
  std::vector<std::string> old_list;
  std::vector<std::string> new_list;
};

std::vector<StopCase> stop_cases() {
  const std::string above = "127.0.0.1 localhost\n10.0.0.5 nas\n# above our block\n";
  const std::string after = "192.168.1.9 printer # after our block\n";
  std::vector<StopCase> cases = {
      {"a shorter list over a longer one, a user's line after our block",
       above + block(names("old-site-", 30)) + after, names("old-site-", 30), names("n", 3)},
  };
  // A longer list over a shorter one, its names as long as it takes for the
  // old text's last byte to fall inside a name of the new one.
  for (int pad = 0; pad < 40; ++pad) {
    StopCase longer{"a longer list over a shorter one, the old end inside a name",
                    above + block(names("o", 3)), names("o", 3),
                    names("new-site-" + std::string(pad, 'x') + "-", 30)};
    const std::string written = vhosts::rewrite_hosts_block(longer.old_text, longer.new_list);
    if (is_name_byte(written[longer.old_text.size() - 1]) &&
        is_name_byte(written[longer.old_text.size()])) {
      cases.push_back(std::move(longer));
      break;
    }
  }
  EXPECT_EQ(cases.size(), 2u);
  return cases;
}

// Stops each case's save in place after every byte in `folder`. The next
// save gives exactly the file of a save that never stopped. When the user
// appends a line by hand after the stop instead, the next save keeps it and
// no byte of the room the write reserved shows.
void check_every_stop(const fs::path& folder) {
  const fs::path hosts = folder / "hosts";
  const base::ForeignWrite how{.record = folder / "hosts.record", .in_place = true};
  const std::string appended = "10.3.3.3 appended\n";
  for (const StopCase& c : stop_cases()) {
    SCOPED_TRACE(c.name);
    write_file(hosts, c.old_text);
    ASSERT_TRUE(vhosts::replace_hosts_block(hosts, c.new_list, c.old_list, how).ok());
    const std::string whole = read_file(hosts);
    ASSERT_EQ(whole, vhosts::rewrite_hosts_block(c.old_text, c.new_list));
    // Every byte of the padded text, and past it the stop after the cut.
    const size_t last = std::max(whole.size(), c.old_text.size()) + 1;
    for (size_t stop = 0; stop <= last; ++stop) {
      base::ForeignWrite stopped = how;
      stopped.stop_after = stop;
      for (const bool hand_edit : {false, true}) {
        // Only a longer text reserves room first.
        if (hand_edit && whole.size() <= c.old_text.size()) continue;
        write_file(hosts, c.old_text);
        ASSERT_FALSE(vhosts::replace_hosts_block(hosts, c.new_list, c.old_list, stopped).ok());
        const std::string torn = read_file(hosts);
        ASSERT_TRUE(fs::exists(how.record));
        if (hand_edit) {
          auto fd = base::open_file(hosts, {.access = base::Access::Write, .append = true});
          ASSERT_TRUE(fd.ok());
          ASSERT_TRUE(base::write_all(fd->get(), appended).ok());
        }
        // What the program stored once the stopped save began: the new list.
        auto next = vhosts::replace_hosts_block(hosts, c.new_list, {}, how);
        ASSERT_TRUE(next.ok()) << next.error();
        const std::string now = read_file(hosts);
        ASSERT_FALSE(fs::exists(how.record));
        if (!hand_edit) {
          ASSERT_EQ(now, whole) << "stopped after " << stop << " bytes:\n" << torn;
          continue;
        }
        // The user's line is kept, on a line of its own unless the stop cut
        // the last line short, and nothing else shows.
        const std::string line = (torn.back() == '\n' ? "\n" : "") + appended;
        ASSERT_EQ(now.find('\0'), std::string::npos) << "stopped after " << stop << " bytes";
        ASSERT_NE(now.find(line), std::string::npos) << "stopped after " << stop << " bytes:\n"
                                                     << now;
      }
    }
  }
}

TEST(HostsWrite, AStopAtAnyByteIsPutRightExactlyByTheNextSave) {
  TempDir dir;
  check_every_stop(dir.path());
}

// The same where the file system cannot reserve room past a file's end, so
// that a write grows the file with line feeds first.
TEST(HostsWrite, AStopAtAnyByteIsPutRightWhereNoRoomCanBeReservedPastTheEnd) {
  TempDir dir;
  ScopedMount ramfs(dir.path(), "ramfs");
  if (!ramfs.mounted()) GTEST_SKIP() << ramfs.why_not();
  check_every_stop(dir.path());
}

// Anyone who may read the hosts file can lock it, as `flock -s` does: a save
// waits a while for that lock, then says that another program holds the
// file and leaves it as it was.
TEST(HostsWrite, ALockAnotherProgramHoldsIsWaitedForAWhileOnly) {
  using namespace std::chrono_literals;
  TempDir dir;
  const fs::path hosts = dir / "hosts";
  const std::string old_text = "127.0.0.1 localhost\n";
  write_file(hosts, old_text);
  const base::ForeignWrite how{.record = dir / "hosts.record"};
  platform::Command command;
  command.program = "sh";
  command.args = {"-c", "exec 9<\"$0\" && flock -s 9 && exec sleep 30", hosts.string()};
  auto holder = platform::spawn(std::move(command));
  ASSERT_TRUE(holder.ok()) << holder.error();
  // Held once our own try of the lock fails.
  bool held = false;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       !held && std::chrono::steady_clock::now() < deadline;) {
    auto fd = base::open_file(hosts);
    ASSERT_TRUE(fd.ok());
    auto locked = base::try_lock_exclusive(fd->get());
    ASSERT_TRUE(locked.ok());
    held = !*locked;
    if (!held) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(held) << "the other program never took the lock";

  auto saved = vhosts::replace_hosts_block(hosts, {"a.test"}, {}, how, 200ms);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), vhosts::hosts_busy_text(hosts));
  EXPECT_EQ(read_file(hosts), old_text);

  ASSERT_TRUE(holder->kill().ok());
  ASSERT_TRUE(holder->wait(10s).has_value());
  ASSERT_TRUE(vhosts::replace_hosts_block(hosts, {"a.test"}, {}, how, 200ms).ok());
  EXPECT_EQ(read_file(hosts), old_text + block({"a.test"}));
}

}  // namespace
}  // namespace varnoke::test
