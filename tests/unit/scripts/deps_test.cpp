// scripts/deps: what `make run` and `make test` install, and the packaged
// servers left disabled as system services once it has run.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/process.h"
#include "support/invoker.h"

namespace varnoke::test {
namespace {

namespace fs = std::filesystem;

// The packages scripts/deps would install. Run with no usable PATH: listing
// must not touch the machine.
std::set<std::string> listed(std::vector<std::string> args) {
  // The script path goes in front of the caller's arguments and the flag behind them, so
  // {"--test"} runs as bash scripts/deps --test --list.
  args.insert(args.begin(), (source_dir() / "scripts/deps").string());
  args.push_back("--list");
  platform::Command c{"/bin/bash", args};
  c.env = platform::Environment::exactly({{"PATH", "/nonexistent"}});
  auto done = platform::run(c);
  EXPECT_TRUE(done.ok() && done->success()) << (done ? done->err : done.error());
  std::set<std::string> packages;
  // The EXPECT above records a failure but does not return, so this check is what keeps
  // `done->out` from being read when the process could not be run.
  if (!done) return packages;
  size_t from = 0;
  // Takes one package name per line that ends in a newline; text after the last newline is left
  // out. For "a\nb\n", `from` moves through 0, 2 and 4, and the set holds a and b.
  for (size_t at; (at = done->out.find('\n', from)) != std::string::npos; from = at + 1) {
    packages.insert(done->out.substr(from, at - from));
  }
  return packages;
}

TEST(Deps, RunInstallsWhatTheAppNeedsAndTestsAddTheirServers) {
  const auto run = listed({});
  const auto test = listed({"--test"});
  for (const char* needed :
       {"php8.2-mysql", "php8.2-pgsql", "php8.2-mbstring", "php8.2-curl", "php8.2-xml",
        "php8.2-zip", "php8.2-gd", "php8.2-intl", "php8.2-sqlite3", "php8.2-bcmath",
        "fonts-noto-cjk", "fonts-noto-color-emoji", "mariadb-server", "postgresql-15", "pkexec",
        "polkitd"}) {
    EXPECT_TRUE(run.count(needed)) << needed;
  }
  for (const char* fixture : {"openssh-server", "vsftpd", "dbus-daemon"}) {
    EXPECT_FALSE(run.count(fixture)) << fixture << " is a test fixture only";
    EXPECT_TRUE(test.count(fixture)) << fixture;
  }
  // std::includes needs both ranges sorted the same way, which iterating a std::set gives. It
  // holds when --test lists at least the packages of a plain run.
  EXPECT_TRUE(std::includes(test.begin(), test.end(), run.begin(), run.end()));
}

TEST(Deps, PackagedServersAreNotEnabledAtBoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can have disabled them (make deps as root)";
  for (const char* name : {"mariadb", "postgresql", "ssh", "vsftpd"}) {
    // The init script stands for the package being installed; without it there is nothing to check
    // for this name.
    if (!fs::exists(std::string("/etc/init.d/") + name)) continue;  // not installed
    // SysV start links of any runlevel.
    for (const char* level : {"2", "3", "4", "5"}) {
      const fs::path dir = std::string("/etc/rc") + level + ".d";
      std::error_code ec;
      // Passing `ec` turns a missing runlevel folder into an empty loop instead of an exception.
      for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string link = entry.path().filename();
        // A start link is S, two digits and the service name: S01ssh has 3 + 3 = 6 characters and
        // substr(3) is ssh. The length is compared first because substr(3) throws on a name
        // shorter than three characters.
        EXPECT_FALSE(link.size() == 3 + std::string(name).size() && link[0] == 'S' &&
                     link.substr(3) == name)
            << entry.path();
      }
    }
    // systemd's wants.
    for (std::string unit : {std::string(name) + ".service", std::string(name) + ".socket"}) {
      EXPECT_FALSE(fs::exists("/etc/systemd/system/multi-user.target.wants/" + unit)) << unit;
      EXPECT_FALSE(fs::exists("/etc/systemd/system/sockets.target.wants/" + unit)) << unit;
    }
  }
  std::error_code ec;
  for (const auto& cluster : fs::directory_iterator("/etc/postgresql", ec)) {
    for (const auto& main : fs::directory_iterator(cluster.path(), ec)) {
      if (!fs::exists(main.path() / "start.conf")) continue;
      // The newlines on both sides ask for a line that is just the word auto, so a comment line
      // that mentions it does not count.
      EXPECT_EQ(read_file(main.path() / "start.conf").find("\nauto\n"), std::string::npos)
          << main.path();
    }
  }
}

}  // namespace
}  // namespace varnoke::test
