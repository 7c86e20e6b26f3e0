// Host information and hand-off: the records' encoding, and the commands
// through the runner on this very machine.
#include "host/host_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "platform/network.h"
#include "platform/process.h"
#include "support/invoker.h"
#include "support/temp_dir.h"

namespace varnoke::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how host figures become JSON, how the machine id is derived, what the host commands
// answer on the machine running the tests, and how open_in_os passes a target to the system's
// opener. The encoding cases call the host functions directly. The command cases go through an
// Invoker, and several compare its answer with values read separately from /etc and /proc. The key
// lists taken here follow the object's own iteration order, so comparing them checks the order of
// the keys as well as their names. The opener cases replace xdg-open through PATH and read back
// what it recorded.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(HostInfoEncoding, FloatsAreWrittenInTheirShortestSinglePrecisionForm) {
  // JSON has no NaN, so the third figure must come out as null. 0.1f widened to double would print
  // as 0.10000000149011612, which the expected "0.1" rules out.
  host::SystemStats stats{12.3f, 0.1f, std::nanf("")};
  EXPECT_EQ(dump_compact(host::to_json(stats)),
            R"({"cpu_usage":12.3,"ram_usage":0.1,"disk_usage":null})");
  // Whole values keep a ".0" so that they still read as floating point, and infinity becomes null
  // as NaN does.
  struct Case {
    float value;
    const char* text;
  } cases[] = {{100.0f, "100.0"}, {0.0f, "0.0"},           {33.333332f, "33.333332"},
               {1e-7f, "1e-07"},  {99.99999f, "99.99999"}, {INFINITY, "null"}};
  for (const auto& c : cases) EXPECT_EQ(dump_compact(host::f32_json(c.value)), c.text);

  // Whatever the value, the text reads back as the same float and is no
  // longer than the float's own shortest form.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> percent(0.0f, 100.0f);
  for (int i = 0; i < 2000; ++i) {
    float v = percent(random);
    std::string text = dump_compact(host::f32_json(v));
    // strtof parses straight to float, so equality means that no bit was lost in the text.
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    char shortest[32];
    // to_chars without a format gives the shortest text that reads back exactly. It writes no
    // ending NUL, so the length comes from the returned pointer.
    auto end = std::to_chars(shortest, shortest + sizeof shortest, v).ptr;
    // The two extra characters allow for a whole number: "50" has 2 characters, "50.0" has 4.
    EXPECT_LE(text.size(), static_cast<size_t>(end - shortest) + 2) << text;  // + ".0"
  }
}

TEST(HostInfoEncoding, NetworkDetailsKeysAreAlphabetical) {
  EXPECT_EQ(dump_compact(host::to_json(host::NetworkDetails{"10.0.0.2", "255.0.0.0", "1.1.1.1"})),
            R"({"dns":"1.1.1.1","local_ip":"10.0.0.2","subnet":"255.0.0.0"})");
}

TEST(MachineId, KeyedHashWrittenLikeAGuidAndStable) {
  // Pinned: the relay knows devices by it, so it must never change.
  EXPECT_EQ(host::app_machine_id("0123456789abcdef0123456789abcdef"),
            "5d2db88c-5da0-a275-e780-c7627cb76d09");
  // The two inputs differ in their last character alone, so the whole of the input must count.
  EXPECT_NE(host::app_machine_id("0123456789abcdef0123456789abcdee"),
            host::app_machine_id("0123456789abcdef0123456789abcdef"));

  // Two separate runners must agree, so the id cannot depend on a runner's own data folder.
  Invoker a, b;
  std::string id = a.value("get_machine_id").get<std::string>();
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(b.value("get_machine_id"), id);
  std::string raw = read_file("/etc/machine-id");
  EXPECT_EQ(raw.find(id), std::string::npos);
  // The file's text ends in a newline that is not part of the id, so it is cut off before hashing.
  // Without a newline, find gives npos and substr keeps the whole text.
  EXPECT_EQ(id, host::app_machine_id(raw.substr(0, raw.find('\n'))));
}

TEST(HostInfoCommands, SystemInfoFromTheMachine) {
  Invoker runner;
  Json info = runner.value("get_system_info");
  EXPECT_EQ(keys_of(info),
            (std::vector<std::string>{"os_name", "os_version", "cpu_name", "total_ram_gb"}));

  std::ifstream release("/etc/os-release");
  std::string line, name = "Unknown OS";
  while (std::getline(release, line)) {
    // The match must be at position 0, or PRETTY_NAME= would count as well.
    if (line.rfind("NAME=", 0) == 0) {
      name = line.substr(5);
      // Strips one pair of quotes: a value of 7 characters with its quotes keeps the 5 between
      // them.
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    }
  }
  EXPECT_EQ(info["os_name"], name);
  EXPECT_FALSE(info["cpu_name"].get<std::string>().empty());

  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  meminfo >> key >> kib;
  ASSERT_EQ(key, "MemTotal:");
  // The kernel counts in KiB and the answer is in whole GiB, rounded down: 16000000 KiB are about
  // 15.26 GiB and give 15.
  EXPECT_EQ(info["total_ram_gb"], (kib * 1024) >> 30);
}

TEST(HostInfoCommands, CpuLoadIsMeasuredBetweenCalls) {
  // Keep one processor busy for the whole measurement.
  auto busy = platform::spawn(platform::Command{"/bin/sh", {"-c", "while :; do :; done"}});
  ASSERT_TRUE(busy.ok()) << busy.error();
  Invoker runner;
  // Load is a difference between two readings, so the first answer is checked for its range alone.
  // The second covers the busy second in between and must be above zero.
  Json first = runner.value("get_system_stats");
  std::this_thread::sleep_for(1s);
  Json second = runner.value("get_system_stats");
  for (const Json& stats : {first, second}) {
    EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"cpu_usage", "ram_usage", "disk_usage"}));
    for (const auto& [k, v] : stats.items()) {
      // Also rules out null, which is how a figure that is not a number would be written.
      ASSERT_TRUE(v.is_number()) << k << " " << v;
      EXPECT_GE(v.get<double>(), 0.0) << k;
      EXPECT_LE(v.get<double>(), 100.0) << k;
    }
  }
  EXPECT_GT(second["cpu_usage"].get<double>(), 0.0);
  EXPECT_GT(second["ram_usage"].get<double>(), 0.0);
  EXPECT_GT(second["disk_usage"].get<double>(), 0.0);
}

TEST(HostInfoCommands, NetworkDetails) {
  Invoker runner;
  Json details = runner.value("get_network_details");
  EXPECT_EQ(keys_of(details), (std::vector<std::string>{"dns", "local_ip", "subnet"}));
  in_addr address{};
  // inet_pton returns 1 for a well-formed dotted address and 0 for other text.
  EXPECT_EQ(::inet_pton(AF_INET, details["local_ip"].get<std::string>().c_str(), &address), 1)
      << details;
}

TEST(HostInfo, SubnetWithoutARouteIsTheFirstAdaptersNotLoopbacks) {
  // What the first IPv4 interface that is not loopback says, if any.
  std::string first;
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (ifaddrs* i = list; i != nullptr && first.empty(); i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (i->ifa_flags & IFF_LOOPBACK) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr, text,
                sizeof text);
    // Copied into the string because the list is freed before the comparison.
    first = text;
  }
  ::freeifaddrs(list);
  EXPECT_EQ(platform::ipv4_netmask("127.0.0.1"), first);
}

// A stand-in opener first in PATH records every argument it gets, one per line.
class OpenInOs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_.path());
    // The script writes the argument count and the arguments to a temporary name and then renames
    // it, so a record that exists is complete.
    write_file(bin_ / "xdg-open",
               "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
               "> \"$RECORD.tmp\" && mv \"$RECORD.tmp\" \"$RECORD\"\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  }
  TempDir bin_{"varnoke-bin"};
  TempDir work_;
};

TEST_F(OpenInOs, TargetArrivesAsOneLiteralArgument) {
  // Appears only if a shell interprets one of the targets instead of passing it on as text.
  fs::path marker = work_ / "marker";
  const std::string targets[] = {
      "a;touch " + marker.string(),
      "$(touch " + marker.string() + ")",
      "`touch " + marker.string() + "`",
      "/tmp/a b/c&d|e > " + marker.string(),
      "https://example.test/?a=1&b='2'",
      "--help",
      "",
  };
  int n = 0;
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    // A new name for each target, so the wait below cannot be satisfied by the record of the one
    // before.
    fs::path record = work_ / ("record" + std::to_string(n++));
    Invoker runner(Invoker::Options{
        .env = {{"PATH", bin_.path().string() + ":/usr/bin:/bin"}, {"RECORD", record.string()}}});
    EXPECT_TRUE(runner.value("open_in_os", Json{{"target", target}}).is_null());
    // The command may answer before the opener has written its record, so this polls for up to
    // 3000 times 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
    // The leading 1 is the argument count: spaces in the target must not split it and an empty
    // target must still arrive.
    EXPECT_EQ(read_file(record), "1\n" + target + "\n");
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(OpenInOs, NulIsRefusedBeforeAnythingStarts) {
  fs::path record = work_ / "record";
  Invoker runner(Invoker::Options{
      .env = {{"PATH", bin_.path().string() + ":/usr/bin:/bin"}, {"RECORD", record.string()}}});
  // The length is given because a plain literal would end at the NUL: 6 characters, the NUL and 6
  // more make 13.
  EXPECT_EQ(runner.error("open_in_os", Json{{"target", std::string("/tmp/a\0--help", 13)}}),
            "Lỗi mở trên Windows: đường dẫn chứa ký tự NUL");
  EXPECT_EQ(runner.finish(), 0);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(OpenInOs, NoOpenerIsAnError) {
  // The folder is not created, so the search through PATH finds no opener at all.
  Invoker runner(Invoker::Options{.env = {{"PATH", (work_ / "empty").string()}}});
  EXPECT_EQ(runner.error("open_in_os", Json{{"target", "https://example.test/"}}),
            "Lỗi mở trên Windows: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace varnoke::test
