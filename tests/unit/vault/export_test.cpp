// The encrypted export and import of the vault, and the two text-file
// commands the vault screen saves and opens export files with.
#include <gtest/gtest.h>

#include <set>

#include "support/invoker.h"
#include "support/test_install.h"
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

TEST(VaultExport, SecretsOfAnotherMachineExportAsNull) {
  TestInstall site("varnoke-export");
  auto runner = site.runner();
  runner->value("add_server", {{"server", server("one", "pw1", nullptr, nullptr)}});
  fs::remove(site.data / std::string(vault::kMachineKeyFileName));
  const std::string exported = runner->value("export_servers_encrypted", {{"password", "m"}});
  const Json list = Json::parse(*vault::decrypt_with_master_password(exported, "m"));
  EXPECT_TRUE(list[0]["password"].is_null());
}

TEST(TextFiles, WriteAndReadWholeFiles) {
  TestInstall site("varnoke-text");
  auto runner = site.runner();
  const fs::path path = site.root / "export.json";
  EXPECT_EQ(runner->value("write_text_file", {{"path", path.string()}, {"content", "Hà Nội\n"}}),
            nullptr);
  EXPECT_EQ(runner->value("read_text_file", {{"path", path.string()}}), "Hà Nội\n");
  EXPECT_EQ(runner->value("write_text_file", {{"path", path.string()}, {"content", "x"}}), nullptr);
  EXPECT_EQ(read_file(path), "x");
  EXPECT_EQ(runner->error("write_text_file",
                          {{"path", (site.root / "no" / "f").string()}, {"content", "x"}}),
            "No such file or directory (os error 2)");
  write_file(path, "caf\xe9");
  EXPECT_EQ(runner->error("read_text_file", {{"path", path.string()}}),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(runner->error("read_text_file", {{"path", (site.root / "none").string()}}),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace varnoke::test
