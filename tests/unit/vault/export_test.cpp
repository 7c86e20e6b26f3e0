// The encrypted export and import of the vault, and the two text-file
// commands the vault screen saves and opens export files with.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "support/invoker.h"
#include "support/test_install.h"
#include "vault/export.h"
#include "vault/sealing.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

Json server(const std::string& name, const Json& password, const Json& key, const Json& group) {
  return Json{{"id", "x"},      {"name", name},         {"host", "h"},
              {"port", 21},     {"protocol", "ftp"},    {"username", "u"},
              {"group", group}, {"password", password}, {"ssh_key", key}};
}

std::string unseal_stored(const fs::path& data, const Json& sealed) {
  auto key = vault::machine_key_in(data);
  return key && sealed.is_string() ? vault::unseal(*key, sealed.get<std::string>()).value_or("?")
                                   : "?";
}

TEST(VaultExport, RoundTripUnderAMasterPassword) {
  TestInstall site("varnoke-export");
  auto runner = site.runner();
  const fs::path file = site.data / "servers.json";

  // An empty vault exports the empty list, and importing it saves the vault.
  const std::string empty = runner->value("export_servers_encrypted", {{"password", ""}});
  EXPECT_EQ(vault::decrypt_with_master_password(empty, ""), "[]");
  EXPECT_EQ(runner->value("import_servers_encrypted", {{"encryptedData", empty}, {"password", ""}}),
            "Đã import thành công 0 máy chủ");
  EXPECT_TRUE(fs::exists(file));

  runner->value("add_group", {{"name", "G"}});
  runner->value("add_server", {{"server", server("one", "pw1", "KEY", "G")}});
  runner->value("add_server", {{"server", server("two", nullptr, nullptr, "Elsewhere")}});
  const Json before = Json::parse(read_file(file));
  const std::string exported = runner->value("export_servers_encrypted", {{"password", "m"}});

  // The plain content: every server with plain secrets; ids and groups kept.
  auto plain = vault::decrypt_with_master_password(exported, "m");
  ASSERT_TRUE(plain);
  const Json list = Json::parse(*plain);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], before["servers"][0]["id"]);
  EXPECT_EQ(list[0]["password"], "pw1");
  EXPECT_EQ(list[0]["ssh_key"], "KEY");
  EXPECT_EQ(list[0]["group"], "G");
  EXPECT_TRUE(list[1]["password"].is_null());
  EXPECT_EQ(list[1]["group"], "Elsewhere");

  // Wrong password, a line break added by an editor, a foreign text: refused,
  // nothing added.
  for (const auto& [data, password] : std::vector<std::pair<std::string, std::string>>{
           {exported, "M"}, {exported + "\n", "m"}, {"not sealed", "m"}, {"", "m"}}) {
    EXPECT_EQ(runner->error("import_servers_encrypted",
                            {{"encryptedData", data}, {"password", password}}),
              "Sai Mật khẩu Master hoặc dữ liệu không hợp lệ");
  }
  const std::string not_a_list = *vault::encrypt_with_master_password(R"({"a":1})", "m");
  EXPECT_EQ(
      runner->error("import_servers_encrypted", {{"encryptedData", not_a_list}, {"password", "m"}}),
      "Dữ liệu không đúng định dạng: invalid type: map, expected a sequence at line 1 "
      "column 7");
  EXPECT_EQ(Json::parse(read_file(file)), before);

  // Importing twice appends every server twice under fresh ids, resealed here.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(
        runner->value("import_servers_encrypted", {{"encryptedData", exported}, {"password", "m"}}),
        "Đã import thành công 2 máy chủ");
  }
  const Json after = Json::parse(read_file(file));
  ASSERT_EQ(after["servers"].size(), 6u);
  std::set<std::string> ids;
  for (const Json& s : after["servers"]) ids.insert(s["id"]);
  EXPECT_EQ(ids.size(), 6u);
  // Every field but the id and the sealed secrets comes back as it was.
  const auto plain_fields = [](Json s) {
    for (const char* key : {"id", "password", "ssh_key"}) s.erase(key);
    return s;
  };
  for (int i : {2, 3, 4, 5}) {
    EXPECT_EQ(plain_fields(after["servers"][i]), plain_fields(before["servers"][i % 2]));
  }
  for (int i : {2, 4}) {
    const Json& s = after["servers"][i];
    EXPECT_EQ(unseal_stored(site.data, s["password"]), "pw1");
    EXPECT_EQ(unseal_stored(site.data, s["ssh_key"]), "KEY");
    EXPECT_NE(s["password"], before["servers"][0]["password"]);
  }
  EXPECT_EQ(after["servers"][3]["group"], "Elsewhere");
  EXPECT_EQ(after["groups"], Json::array({"G"}));

  // An imported empty password is stored as none.
  const std::string with_empty = *vault::encrypt_with_master_password(
      dump_compact(Json::array({server("e", "", nullptr, nullptr)})), "m");
  runner->value("import_servers_encrypted", {{"encryptedData", with_empty}, {"password", "m"}});
  EXPECT_TRUE(Json::parse(read_file(file))["servers"].back()["password"].is_null());
}

TEST(VaultExport, SecretsThatNoLongerUnsealAreErrorsNamingTheServers) {
  TestInstall site("varnoke-export");
  auto runner = site.runner();
  runner->value("add_server", {{"server", server("one", "pw1", nullptr, nullptr)}});
  runner->value("add_server", {{"server", server("two", nullptr, nullptr, nullptr)}});
  runner->value("add_server", {{"server", server("three", nullptr, "KEY", nullptr)}});
  const fs::path file = site.data / "servers.json";
  const std::string one = Json::parse(read_file(file))["servers"][0]["id"];
  const fs::path key = site.data / std::string(vault::kMachineKeyFileName);
  const std::string named =
      "Không mở được mật khẩu hoặc khóa SSH đã lưu của máy chủ \"one\", "
      "\"three\": ";

  // Another machine's key file in its place: the export is refused.
  write_file(key, std::string(32, 'k'));
  EXPECT_EQ(runner->error("export_servers_encrypted", {{"password", "m"}}),
            named + "chúng không được mã hóa bằng khóa máy " + key.string() +
                " (dữ liệu chép từ máy khác, hoặc khóa đã bị thay)");

  // The key file gone: the export, a test and the connections by id say so,
  // before any connection is tried, and no key is made meanwhile.
  fs::remove(key);
  const std::string gone = "khóa máy " + key.string() + " không còn";
  EXPECT_EQ(runner->error("export_servers_encrypted", {{"password", "m"}}), named + gone);
  const std::string one_gone =
      "Không mở được mật khẩu hoặc khóa SSH đã lưu của máy chủ \"one\": " + gone;
  EXPECT_EQ(runner->error("test_server_connection", {{"id", one},
                                                     {"host", "192.0.2.1"},
                                                     {"port", 21},
                                                     {"protocol", "ftp"},
                                                     {"username", "u"}}),
            one_gone);
  EXPECT_EQ(runner->error("list_remote_dir", {{"serverId", one}, {"path", "/"}}), one_gone);
  EXPECT_EQ(runner->error("ssh_connect_by_server_id", {{"sessionId", "s"}, {"serverId", one}}),
            one_gone);
  EXPECT_FALSE(fs::exists(key));

  // A new key would leave those secrets unreadable for good: sealing is
  // refused, naming the key file and the servers, until they are gone.
  const std::string before = read_file(file);
  EXPECT_EQ(runner->error("add_server", {{"server", server("four", "pw4", nullptr, nullptr)}}),
            "Lỗi lưu file: Khóa máy " + key.string() +
                " không còn, mà máy chủ \"one\", \"three\" còn mật khẩu hoặc khóa SSH mã hóa "
                "bằng khóa đó: hãy chép lại file khóa cũ vào chỗ này, hoặc xóa các máy chủ đó rồi "
                "thêm lại");
  EXPECT_EQ(read_file(file), before);
  EXPECT_FALSE(fs::exists(key));
  const Json stored = Json::parse(before);
  for (const Json& s : stored["servers"]) {
    if (s["name"] != "two") runner->value("delete_server", {{"id", s["id"]}});
  }
  EXPECT_EQ(runner->value("add_server", {{"server", server("four", "pw4", nullptr, nullptr)}}),
            "Thêm thành công");
  EXPECT_TRUE(fs::exists(key));
  const std::string exported = runner->value("export_servers_encrypted", {{"password", "m"}});
  const Json list = Json::parse(*vault::decrypt_with_master_password(exported, "m"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0]["password"].is_null());
  EXPECT_EQ(list[1]["password"], "pw4");
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(TextFiles, WriteAndReadWholeFiles) {
  TestInstall site("varnoke-text");
  auto runner = site.runner();
  const fs::path path = site.root / "export.json";
  EXPECT_EQ(runner->value("write_text_file", {{"path", path.string()}, {"content", "Hà Nội\n"}}),
            nullptr);
  EXPECT_EQ(runner->value("read_text_file", {{"path", path.string()}}), "Hà Nội\n");
  // A new file is private (an export holds every secret of the vault); an
  // existing one keeps its mode and is replaced whole, by a new file.
  EXPECT_EQ(mode_of(path), 0600u);
  fs::permissions(path, fs::perms(0640));
  const ino_t before = inode_of(path);
  EXPECT_EQ(runner->value("write_text_file", {{"path", path.string()}, {"content", "x"}}), nullptr);
  EXPECT_EQ(read_file(path), "x");
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_NE(inode_of(path), before);
  EXPECT_EQ(runner->error("write_text_file",
                          {{"path", (site.root / "no" / "f").string()}, {"content", "x"}}),
            "No such file or directory (os error 2)");
  write_file(path, "caf\xe9");
  EXPECT_EQ(runner->error("read_text_file", {{"path", path.string()}}),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(runner->error("read_text_file", {{"path", (site.root / "none").string()}}),
            "No such file or directory (os error 2)");
}

TEST(TextFiles, AKilledWriteLeavesTheOldFileWhole) {
  TestInstall site("varnoke-text-kill");
  const fs::path path = site.root / "backup.json";
  const std::string old(3 << 20, 'o');
  write_file(path, old);
  Invoker::Options options = site.options();
  options.file_size_limit = 1 << 20;
  {
    Invoker runner(options);
    runner.send_line(
        Json{{"cmd", "write_text_file"},
             {"args", {{"path", path.string()}, {"content", std::string(2 << 20, 'n')}}}}
            .dump());
    EXPECT_EQ(runner.finish(), 128 + SIGXFSZ) << "the runner dies in the middle of the write";
  }
  EXPECT_EQ(read_file(path), old);
}

TEST(TextFiles, OnlyRegularFilesUpToTheLimitAreRead) {
  TestInstall site("varnoke-text");
  auto runner = site.runner();
  const fs::path fifo = site.root / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path large = site.root / "large.json";
  write_file(large, "");
  fs::resize_file(large, vault::kTextFileLimit + 1);
  // A pipe without a writer, a device that never ends, a folder and a file
  // over the limit each get a clear error at once, and the next call is served.
  for (const auto& [path, error] : std::vector<std::pair<std::string, std::string>>{
           {fifo.string(), "not a regular file: " + fifo.string()},
           {"/dev/zero", "not a regular file: /dev/zero"},
           {site.root.path().string(), "Is a directory (os error 21)"},
           {large.string(), "file is larger than 16 MiB, the most accepted: " + large.string()},
       }) {
    EXPECT_EQ(runner->error("read_text_file", {{"path", path}}), error);
  }
  write_file(large, std::string(vault::kTextFileLimit, 'a'));
  EXPECT_EQ(runner->value("read_text_file", {{"path", large.string()}}).get<std::string>().size(),
            vault::kTextFileLimit);
}

}  // namespace
}  // namespace varnoke::test
