// The vault's nine commands through the headless runner, on a data folder of
// the test's own: servers.json's exact form and mode, sealed secrets, the
// older file form, damaged files, and changes from several runners at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "support/test_install.h"
#include "vault/sealing.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

struct Env : TestInstall {
  Env() : TestInstall("varnoke-vault") {}
  fs::path file = data / "servers.json";

  Json stored() const { return Json::parse(read_file(file)); }
};

Json server(const std::string& name, const Json& password = nullptr, const Json& group = nullptr) {
  return Json{{"id", "x"},      {"name", name},        {"host", "10.0.0.1"},
              {"port", 22},     {"protocol", "sftp"},  {"username", "root"},
              {"group", group}, {"password", password}};
}

Json update_args(const std::string& id, const std::string& name) {
  return Json{{"id", id},     {"name", name},      {"host", "h2"},
              {"port", 2222}, {"protocol", "ssh"}, {"username", "admin"}};
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string unseal_with_key_file(const fs::path& data, const std::string& sealed) {
  auto key = vault::machine_key_in(data);
  EXPECT_TRUE(key);
  return key ? vault::unseal(*key, sealed).value_or("<absent>") : "<no key>";
}

std::vector<fs::path> set_aside_files(const fs::path& data) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename().string().rfind("servers.json.corrupt-", 0) == 0) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(VaultCommands, EmptyVaultListsWithoutCreatingTheFile) {
  Env env;
  Invoker runner(env.options());
  EXPECT_EQ(runner.value("get_server_config"), Json::parse(R"({"servers":[],"groups":[]})"));
  EXPECT_EQ(runner.value("get_servers"), Json::array());
  EXPECT_FALSE(fs::exists(env.file));
}

TEST(VaultCommands, AddSealsSecretsAndWritesThePrettyFile) {
  Env env;
  Invoker runner(env.options());
  EXPECT_EQ(runner.value("add_server", {{"server", server("Web", "pw", "Prod")}}),
            "Thêm thành công");
  EXPECT_EQ(runner.value("add_server", {{"server", server("Web", "pw", "Prod")}}),
            "Thêm thành công");
  Json with_key = server("Empty", "");
  with_key["ssh_key"] = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n";
  EXPECT_EQ(runner.value("add_server", {{"server", with_key}}), "Thêm thành công");

  const Json file = env.stored();
  ASSERT_EQ(file["servers"].size(), 3u);
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string id0 = file["servers"][0]["id"];
  const std::string id1 = file["servers"][1]["id"];
  EXPECT_TRUE(std::regex_match(id0, uuid)) << id0;
  EXPECT_TRUE(std::regex_match(id1, uuid)) << id1;
  EXPECT_NE(id0, id1);
  const std::string sealed0 = file["servers"][0]["password"];
  const std::string sealed1 = file["servers"][1]["password"];
  EXPECT_EQ(sealed0.size(), 40u);
  EXPECT_NE(sealed0, sealed1);
  EXPECT_EQ(unseal_with_key_file(env.data, sealed0), "pw");
  EXPECT_TRUE(file["servers"][2]["password"].is_null());
  EXPECT_EQ(unseal_with_key_file(env.data, file["servers"][2]["ssh_key"]),
            "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n");

  // Byte for byte the pretty form, private to the user, like the key file.
  auto record = [](const std::string& id, const std::string& name, const std::string& group,
                   const std::string& password, const std::string& key) {
    return "    {\n      \"id\": \"" + id + "\",\n      \"name\": \"" + name +
           "\",\n      \"host\": \"10.0.0.1\",\n      \"port\": 22,\n"
           "      \"protocol\": \"sftp\",\n      \"username\": \"root\",\n      \"group\": " +
           group + ",\n      \"password\": " + password + ",\n      \"ssh_key\": " + key +
           "\n    }";
  };
  const std::string expected =
      "{\n  \"servers\": [\n" + record(id0, "Web", "\"Prod\"", "\"" + sealed0 + "\"", "null") +
      ",\n" + record(id1, "Web", "\"Prod\"", "\"" + sealed1 + "\"", "null") + ",\n" +
      record(file["servers"][2]["id"], "Empty", "null", "null",
             "\"" + file["servers"][2]["ssh_key"].get<std::string>() + "\"") +
      "\n  ],\n  \"groups\": []\n}";
  EXPECT_EQ(read_file(env.file), expected);
  EXPECT_EQ(mode_of(env.file), 0600u);
  EXPECT_EQ(mode_of(env.data / "machine.key"), 0600u);
  EXPECT_EQ(mode_of(env.data), 0700u);

  // Answers never carry a secret.
  for (const Json& listed :
       {runner.value("get_servers"), runner.value("get_server_config")["servers"]}) {
    ASSERT_EQ(listed.size(), 3u);
    for (const Json& s : listed) {
      EXPECT_TRUE(s["password"].is_null());
      EXPECT_TRUE(s["ssh_key"].is_null());
    }
    EXPECT_EQ(listed[0]["id"], id0);
    EXPECT_EQ(listed[0]["group"], "Prod");
  }
}

TEST(VaultCommands, UpdateKeepsOrReplacesThePassword) {
  Env env;
  Invoker runner(env.options());
  runner.value("add_server", {{"server", server("A", "first", "G")}});
  const std::string id = env.stored()["servers"][0]["id"];
  const std::string first_sealed = env.stored()["servers"][0]["password"];
  // A stored key survives every update.
  Json edited = env.stored();
  edited["servers"][0]["ssh_key"] = "KEEP";
  write_file(env.file, dump_pretty(edited));

  // No password key, an empty one, null: the stored password stays.
  for (int variant = 0; variant < 3; ++variant) {
    Json args = update_args(id, "B");
    if (variant == 1) args["password"] = "";
    if (variant == 2) args["password"] = nullptr;
    EXPECT_EQ(runner.value("update_server", args), "Cập nhật thành công");
    const Json s = env.stored()["servers"][0];
    EXPECT_EQ(s["password"], first_sealed);
    EXPECT_TRUE(s["group"].is_null());  // no group given: ungrouped
    EXPECT_EQ(s["ssh_key"], "KEEP");
    EXPECT_EQ(s["name"], "B");
    EXPECT_EQ(s["port"], 2222);
    EXPECT_EQ(s["protocol"], "ssh");
  }
  Json args = update_args(id, "C");
  args["password"] = "second";
  args["group"] = "G2";
  EXPECT_EQ(runner.value("update_server", args), "Cập nhật thành công");
  const Json s = env.stored()["servers"][0];
  EXPECT_EQ(unseal_with_key_file(env.data, s["password"]), "second");
  EXPECT_EQ(s["group"], "G2");
  EXPECT_EQ(s["ssh_key"], "KEEP");
  EXPECT_EQ(s["id"], id);

  // Unknown ids leave the file byte for byte as it was.
  const std::string before = read_file(env.file);
  EXPECT_EQ(runner.error("update_server", update_args("nope", "D")), "Không tìm thấy máy chủ");
  EXPECT_EQ(runner.error("update_server_group", {{"serverId", "nope"}, {"groupName", "G"}}),
            "Không tìm thấy máy chủ");
  EXPECT_EQ(read_file(env.file), before);

  EXPECT_EQ(runner.value("update_server_group", {{"serverId", id}, {"groupName", "Elsewhere"}}),
            "Đã di chuyển máy chủ");
  EXPECT_EQ(env.stored()["servers"][0]["group"], "Elsewhere");
  EXPECT_EQ(runner.value("update_server_group", {{"serverId", id}}), "Đã di chuyển máy chủ");
  EXPECT_TRUE(env.stored()["servers"][0]["group"].is_null());
  EXPECT_EQ(env.stored()["groups"], Json::array());
}

TEST(VaultCommands, DeleteAndRepeatedIds) {
  Env env;
  Invoker runner(env.options());
  // An unknown id is no error, and the file is written even when missing.
  EXPECT_EQ(runner.value("delete_server", {{"id", "nope"}}), "Xóa thành công");
  EXPECT_EQ(read_file(env.file), "{\n  \"servers\": [],\n  \"groups\": []\n}");

  // A hand-edited file with one id twice: update changes the first only,
  // delete removes both.
  Json twice = Json::parse(R"({"servers":[],"groups":[]})");
  for (const char* name : {"one", "two", "three"}) {
    Json s = server(name);
    s["id"] = std::string(name) == "three" ? "other" : "same";
    s["ssh_key"] = nullptr;
    twice["servers"].push_back(s);
  }
  write_file(env.file, dump_pretty(twice));
  runner.value("update_server", update_args("same", "changed"));
  EXPECT_EQ(env.stored()["servers"][0]["name"], "changed");
  EXPECT_EQ(env.stored()["servers"][1]["name"], "two");
  EXPECT_EQ(runner.value("delete_server", {{"id", "same"}}), "Xóa thành công");
  ASSERT_EQ(env.stored()["servers"].size(), 1u);
  EXPECT_EQ(env.stored()["servers"][0]["id"], "other");
}

TEST(VaultCommands, Groups) {
  Env env;
  Invoker runner(env.options());
  EXPECT_EQ(runner.value("add_group", {{"name", "Prod"}}), "Thêm nhóm thành công");
  const std::string before = read_file(env.file);
  EXPECT_EQ(runner.error("add_group", {{"name", "Prod"}}), "Nhóm đã tồn tại");
  EXPECT_EQ(read_file(env.file), before);
  EXPECT_EQ(runner.value("add_group", {{"name", "prod"}}), "Thêm nhóm thành công");
  runner.value("add_group", {{"name", "C"}});
  runner.value("add_server", {{"server", server("in A", nullptr, "A")}});  // A is no group yet
  runner.value("add_server", {{"server", server("in C", nullptr, "C")}});

  EXPECT_EQ(runner.value("rename_group", {{"oldGroupName", "A"}, {"newGroupName", "B"}}),
            "Đổi tên nhóm thành công");
  EXPECT_EQ(env.stored()["servers"][0]["group"], "B");
  EXPECT_EQ(env.stored()["groups"], Json::parse(R"(["Prod","prod","C"])"));

  EXPECT_EQ(runner.value("rename_group", {{"oldGroupName", "Prod"}, {"newGroupName", "C"}}),
            "Đổi tên nhóm thành công");
  EXPECT_EQ(env.stored()["groups"], Json::parse(R"(["C","prod","C"])"));

  EXPECT_EQ(runner.value("delete_group", {{"name", "C"}}), "Xóa nhóm thành công");
  EXPECT_EQ(env.stored()["groups"], Json::parse(R"(["prod"])"));
  ASSERT_EQ(env.stored()["servers"].size(), 2u);
  EXPECT_TRUE(env.stored()["servers"][1]["group"].is_null());
  EXPECT_EQ(runner.value("delete_group", {{"name", "missing"}}), "Xóa nhóm thành công");
}

TEST(VaultCommands, OlderAndDamagedFiles) {
  Env env;
  fs::create_directories(env.data);
  Invoker runner(env.options());
  // The older form: a bare list of servers, no groups; upgraded on the next change.
  Json old = Json::array({server("Old")});
  old[0]["id"] = "old-id";
  write_file(env.file, dump_compact(old));
  Json listed = runner.value("get_server_config");
  EXPECT_EQ(listed["groups"], Json::array());
  ASSERT_EQ(listed["servers"].size(), 1u);
  EXPECT_EQ(listed["servers"][0]["id"], "old-id");
  runner.value("add_group", {{"name", "G"}});
  EXPECT_TRUE(env.stored().is_object());
  EXPECT_EQ(env.stored()["servers"][0]["id"], "old-id");
  EXPECT_TRUE(set_aside_files(env.data).empty());

  // Files that neither form reads are set aside, whole, by the next change.
  for (const std::string& damaged :
       {std::string(R"({"servers":[]})"), std::string("{\"servers\": [], \"groups\": [")}) {
    SCOPED_TRACE(damaged);
    write_file(env.file, damaged);
    EXPECT_EQ(runner.value("add_group", {{"name", "New"}}), "Thêm nhóm thành công");
    EXPECT_EQ(env.stored()["groups"], Json::array({"New"}));
    auto aside = set_aside_files(env.data);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), damaged);
    fs::remove(aside[0]);
  }
}

TEST(VaultCommands, EitherListingSetsADamagedFileAsideAndSaysWhere) {
  Env env;
  fs::create_directories(env.data);
  const fs::path log = env.root / "stderr.log";
  const std::string damaged = "{\"servers\": [";
  Invoker::Options options = env.options();
  options.stderr_file = log;
  Invoker runner(options);

  write_file(env.file, damaged);
  Json listed = runner.value("get_server_config");
  auto aside = set_aside_files(env.data);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  EXPECT_FALSE(fs::exists(env.file));
  EXPECT_EQ(listed, (Json{{"servers", Json::array()},
                          {"groups", Json::array()},
                          {"setAside", aside[0].string()}}));
  // Said once: from then on the vault is simply empty.
  EXPECT_EQ(runner.value("get_server_config"),
            (Json{{"servers", Json::array()}, {"groups", Json::array()}}));
  EXPECT_NE(read_file(log).find("set aside as " + aside[0].string()), std::string::npos)
      << read_file(log);
  fs::remove(aside[0]);

  // The bare list has no room for the notice: it is the answer's error.
  write_file(env.file, damaged);
  const std::string error = runner.error("get_servers");
  aside = set_aside_files(env.data);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  EXPECT_FALSE(fs::exists(env.file));
  EXPECT_EQ(error, "Không đọc được danh sách máy chủ đã lưu. File đã được cất sang \"" +
                       aside[0].string() + "\" và danh sách bắt đầu trống.");
  EXPECT_EQ(runner.value("get_servers"), Json::array());
  EXPECT_EQ(runner.finish(), 0);
}

// A file that cannot be read is no damaged vault: every command says so and
// nothing is set aside, written or shown empty.
TEST(VaultCommands, AnUnreadableFileIsAnErrorThatMovesNothing) {
  Env env;
  fs::create_directories(env.data);
  Invoker runner(env.options());
  runner.value("add_server", {{"server", server("Kept", "pw")}});
  const std::string kept = read_file(env.file);
  auto refused_everywhere = [&](const std::string& cause) {
    const std::string read_error = "Không thể đọc " + env.file.string() + ": " + cause;
    EXPECT_EQ(runner.error("get_servers"), read_error);
    EXPECT_EQ(runner.error("get_server_config"), read_error);
    EXPECT_EQ(runner.error("add_group", {{"name", "G"}}), "Lỗi lưu file: " + read_error);
    EXPECT_EQ(runner.error("export_servers_encrypted", {{"password", "m"}}), read_error);
    EXPECT_EQ(runner.error("ssh_connect_by_server_id", {{"sessionId", "s"}, {"serverId", "x"}}),
              read_error);
    EXPECT_TRUE(set_aside_files(env.data).empty());
  };

  fs::rename(env.file, env.root / "kept.json");
  fs::create_directory(env.file);
  refused_everywhere("Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(env.file));
  fs::remove(env.file);
  fs::rename(env.root / "kept.json", env.file);

  fs::permissions(env.file, fs::perms::none);
  if (::access(env.file.c_str(), R_OK) != 0) {  // not as root
    refused_everywhere("Permission denied (os error 13)");
    fs::permissions(env.file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(env.file), kept);
  }
  fs::permissions(env.file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(runner.value("get_servers").size(), 1u);
  EXPECT_EQ(runner.finish(), 0);
}

// A damaged file that cannot be set aside is an error, never an empty vault.
// The set-aside name is longer than the file's own: with the file's path just
// under the system's limit the rename fails, for root too.
TEST(VaultCommands, ADamagedFileThatCannotBeSetAsideIsAnError) {
  Env env;
  const std::string app_folder = fs::relative(env.data, env.data_home).string();
  const std::size_t wanted = 4080;  // <data>/servers.json; its set-aside name passes 4095
  fs::path data_home = env.root.path();
  for (;;) {
    const std::size_t length = (data_home / app_folder / "servers.json").string().size();
    if (length >= wanted) break;
    std::size_t add = std::min<std::size_t>(201, wanted - length);
    if (wanted - length - add == 1) --add;  // no component of length 0 is left over
    data_home /= std::string(add - 1, 'd');
  }
  const fs::path file = data_home / app_folder / "servers.json";
  ASSERT_EQ(file.string().size(), wanted);
  fs::create_directories(file.parent_path());
  const std::string damaged = "{\"servers\": [";
  write_file(file, damaged);
  Invoker::Options options = env.options();
  options.data_home = data_home;
  options.stderr_file = env.root / "stderr.log";
  Invoker runner(options);

  const std::string error = "Không đọc được danh sách máy chủ đã lưu trong \"" + file.string() +
                            "\" và không thể cất file đó sang chỗ khác: File name too long (os "
                            "error 36)";
  EXPECT_EQ(runner.error("get_server_config"), error);
  EXPECT_EQ(runner.error("get_servers"), error);
  EXPECT_EQ(runner.error("add_group", {{"name", "G"}}),
            "Lỗi lưu file: File name too long (os error 36)");
  EXPECT_EQ(read_file(file), damaged);
  EXPECT_EQ(runner.finish(), 0);
}

TEST(VaultCommands, KeyOrFileProblemsAreErrorsThatLoseNothing) {
  Env env;
  fs::create_directories(env.data);
  Invoker runner(env.options());
  write_file(env.data / "machine.key", "short");
  EXPECT_EQ(runner.error("add_server", {{"server", server("A", "pw")}}).rfind("Lỗi lưu file: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(env.file));
  EXPECT_EQ(read_file(env.data / "machine.key"), "short");
  // Without a secret to seal, the vault still works.
  EXPECT_EQ(runner.value("add_server", {{"server", server("A")}}), "Thêm thành công");

  fs::remove(env.data / "servers.json.lock");
  fs::create_directory(env.data / "servers.json.lock");
  EXPECT_EQ(runner.error("add_group", {{"name", "G"}}),
            "Lỗi lưu file: Is a directory (os error 21)");
}

TEST(VaultCommands, ArgumentErrorsOfAddServer) {
  Env env;
  Invoker runner(env.options());
  Json no_port = server("A");
  no_port["port"] = nullptr;
  EXPECT_EQ(runner.error("add_server", {{"server", no_port}}),
            "invalid args `server` for command `add_server`: invalid type: null, expected u16");
  EXPECT_EQ(runner.error("add_server", Json::object()),
            "invalid args `server` for command `add_server`: command add_server missing required "
            "key server");
  EXPECT_FALSE(fs::exists(env.file));
}

TEST(VaultCommands, ConcurrentAddsFromSeveralRunnersAllLand) {
  Env env;
  constexpr int kRunners = 10;
  constexpr int kEach = 5;
  std::vector<std::unique_ptr<Invoker>> runners;
  for (int r = 0; r < kRunners; ++r) runners.push_back(std::make_unique<Invoker>(env.options()));
  for (int i = 0; i < kEach; ++i) {
    for (int r = 0; r < kRunners; ++r) {
      Json call{
          {"id", i},
          {"cmd", "add_server"},
          {"args", {{"server", server("s" + std::to_string(r) + "-" + std::to_string(i), "pw")}}}};
      runners[r]->send_line(call.dump());
    }
  }
  for (auto& runner : runners) {
    for (int i = 0; i < kEach; ++i) {
      auto answer = runner->next_answer(std::chrono::seconds(120));
      ASSERT_TRUE(answer);
      EXPECT_EQ((*answer)["value"], "Thêm thành công") << answer->dump();
    }
  }
  const Json servers = env.stored()["servers"];
  ASSERT_EQ(servers.size(), static_cast<size_t>(kRunners * kEach));
  std::set<std::string> names;
  for (const Json& s : servers) {
    names.insert(s["name"]);
    EXPECT_EQ(unseal_with_key_file(env.data, s["password"]), "pw");
  }
  EXPECT_EQ(names.size(), servers.size());
}

}  // namespace
}  // namespace varnoke::test
