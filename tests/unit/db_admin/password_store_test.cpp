// The root-password store: its key rule, its written form and the
// clear command through the runner.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "db_admin/mysql_access.h"
#include "db_admin/password_store.h"
#include "platform/layout.h"
#include "support/invoker.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

TEST(PasswordStore, KeyFollowsTheMajorPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"5.7.44", "mysql_root_password"},      {"5.6.51", "mysql_root_password"},
      {"5", "mysql_root_password"},           {"8.0.36", "mysql_root_password_8"},
      {"8.4.3", "mysql_root_password_8"},     {"8", "mysql_root_password_8"},
      {"10.11.19", "mysql_root_password_10"}, {"", "mysql_root_password_"},
      {"55.1", "mysql_root_password_55"},
  };
  for (const auto& [version, key] : cases) {
    EXPECT_EQ(db_admin::mysql_root_password_key(version), key) << version;
  }
}

TEST(PasswordStore, WrittenFormSortsEveryObjectAndKeepsForeignMembers) {
  const std::string start = R"({"zz":[1,{"b":true,"a":null}],"aaa":{"b":1,"a":2.5},)"
                            R"("mysql_root_password_8":"x","Z":"upper"})";
  auto update = db_admin::update_store_text(start, "mysql_root_password", "");
  ASSERT_TRUE(update.ok()) << update.error();
  EXPECT_FALSE(update->replaces_unusable);
  EXPECT_EQ(update->text,
            "{\n"
            "  \"Z\": \"upper\",\n"
            "  \"aaa\": {\n"
            "    \"a\": 2.5,\n"
            "    \"b\": 1\n"
            "  },\n"
            "  \"mysql_root_password\": \"\",\n"
            "  \"mysql_root_password_8\": \"x\",\n"
            "  \"zz\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": null,\n"
            "      \"b\": true\n"
            "    }\n"
            "  ]\n"
            "}");
  // Byte order: non-ASCII keys after every ASCII key; an empty object stays "{}".
  EXPECT_EQ(db_admin::store_text(Json::parse(R"({"é":{},"z":[]})")),
            "{\n  \"z\": [],\n  \"é\": {}\n}");
  EXPECT_EQ(db_admin::store_text(Json::object()), "{}");
}

TEST(PasswordStore, MissingUnusableAndNonObjectStores) {
  auto fresh = db_admin::update_store_text(std::nullopt, "mysql_root_password_8", "");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->text, "{\n  \"mysql_root_password_8\": \"\"\n}");
  EXPECT_FALSE(fresh->replaces_unusable);

  for (const std::string& bad : {std::string("{not json"), std::string("\xff\xfe{}", 4)}) {
    auto replaced = db_admin::update_store_text(bad, "mysql_root_password", "s");
    ASSERT_TRUE(replaced.ok());
    EXPECT_TRUE(replaced->replaces_unusable);
    EXPECT_EQ(replaced->text, "{\n  \"mysql_root_password\": \"s\"\n}");
  }
  for (const char* root : {"[1,2]", "42", "\"text\"", "null"}) {
    auto refused = db_admin::update_store_text(std::string(root), "mysql_root_password", "");
    EXPECT_FALSE(refused.ok()) << root;
  }
}

TEST(PasswordStore, StoredTextIsOnlyANonEmptyText) {
  const std::string content = R"({"a":"secret","b":"","c":5,"d":null,"e":{"x":"y"},"a2":"two"})";
  EXPECT_EQ(db_admin::stored_text(content, "a"), "secret");
  EXPECT_EQ(db_admin::stored_text(content, "a2"), "two");
  for (const char* key : {"b", "c", "d", "e", "missing"}) {
    EXPECT_EQ(db_admin::stored_text(content, key), std::nullopt) << key;
  }
  EXPECT_EQ(db_admin::stored_text("[\"secret\"]", "0"), std::nullopt);
  EXPECT_EQ(db_admin::stored_text("{broken", "a"), std::nullopt);
}

TEST(PasswordStore, ClearWritesTheEmptyTextPrivatelyAndSetsABrokenStoreAside) {
  TestInstall install("clear");
  for (const char* version : {"8.0.36", "5.7.44", "8"}) {
    write_file(platform::layout::mysql_versions_dir(install.data) / version / "bin/mysqld", "");
  }
  Invoker runner(install.options());
  const fs::path store = runner.data_dir() / "varnoke_db.json";

  // Only an installed version has a password to clear: nothing is written
  // for any other text.
  for (const std::string& version :
       {std::string("9.9.9"), std::string("${HOME}"), std::string("a`b"), std::string("--help"),
        std::string("   "), std::string(""), std::string(".."), std::string("a\0b", 3),
        std::string(1000000, 'B')}) {
    EXPECT_FALSE(
        runner.call("clear_mysql_password_config", {{"version", version}})["ok"].get<bool>())
        << version.substr(0, 10);
  }
  EXPECT_FALSE(fs::exists(store));
  // A huge version comes back cut short.
  EXPECT_EQ(runner.error("clear_mysql_password_config", {{"version", std::string(1000000, 'B')}}),
            "Phiên bản MySQL chưa được cài đặt: " + std::string(64, 'B') + "…");

  EXPECT_EQ(runner.value("clear_mysql_password_config", {{"version", "8.0.36"}}), nullptr);
  EXPECT_EQ(read_file(store), "{\n  \"mysql_root_password_8\": \"\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  write_file(store, R"({"zz":[1],"aaa":{"b":1,"a":2},"mysql_root_password":"old"})");
  EXPECT_EQ(runner.value("clear_mysql_password_config", {{"version", "5.7.44"}}), nullptr);
  EXPECT_EQ(read_file(store),
            "{\n  \"aaa\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n"
            "  \"mysql_root_password\": \"\",\n  \"zz\": [\n    1\n  ]\n}");

  // A store that does not parse is kept aside, never silently overwritten.
  write_file(store, "{broken");
  EXPECT_EQ(runner.value("clear_mysql_password_config", {{"version", "8"}}), nullptr);
  EXPECT_EQ(read_file(store), "{\n  \"mysql_root_password_8\": \"\"\n}");
  size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(runner.data_dir())) {
    if (entry.path().filename().string().rfind("varnoke_db.json.corrupt-", 0) == 0) {
      ++aside;
      EXPECT_EQ(read_file(entry.path()), "{broken");
    }
  }
  EXPECT_EQ(aside, 1u);

  // An array cannot hold the key: the file stays as it is and the clear says so.
  write_file(store, "[1]");
  const std::string error = runner.error("clear_mysql_password_config", {{"version", "8"}});
  EXPECT_NE(error.find("varnoke_db.json"), std::string::npos) << error;
  EXPECT_EQ(read_file(store), "[1]");
  EXPECT_EQ(runner.finish(), 0);
}

// Two processes of ours (the application and the runner, two runners here)
// changing the store at once, each many changes in parallel: every change is
// kept, none written over by another's read-change-write.
TEST(PasswordStore, ChangesOfTwoProcessesAtOnceAreAllKept) {
  TestInstall install("two-writers");
  constexpr int kEach = 25;
  auto version = [](int runner, int i) { return std::to_string(100 + runner * kEach + i) + ".0"; };
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < kEach; ++i) {
      write_file(platform::layout::mysql_versions_dir(install.data) / version(r, i) / "bin/mysqld",
                 "");
    }
  }
  Invoker first(install.options()), second(install.options());
  Invoker* runners[] = {&first, &second};
  for (int i = 0; i < kEach; ++i) {
    for (int r = 0; r < 2; ++r) {
      const Json call = {{"id", i},
                         {"cmd", "clear_mysql_password_config"},
                         {"args", {{"version", version(r, i)}}}};
      runners[r]->send_line(call.dump());
    }
  }
  for (Invoker* runner : runners) {
    for (int i = 0; i < kEach; ++i) {
      auto answer = runner->next_answer(std::chrono::seconds(120));
      ASSERT_TRUE(answer.has_value());
      EXPECT_TRUE((*answer)["ok"].get<bool>()) << answer->dump();
    }
    EXPECT_EQ(runner->finish(), 0);
  }
  const Json store = Json::parse(read_file(install.data / "varnoke_db.json"));
  EXPECT_EQ(store.size(), 2u * kEach);
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(store.value(db_admin::mysql_root_password_key(version(r, i)), Json("missing")), "")
          << version(r, i);
    }
  }
}

// With the machine key gone, no new key is made while other versions'
// passwords sealed under the old one are stored: the reset is refused before
// the server is touched, the store stays as it was and no key file appears.
// A plain password of an older store does not hold it back.
TEST(PasswordStore, NoNewMachineKeyWhileOtherVersionsHoldSealedPasswords) {
  TestInstall install("sealing");
  write_file(platform::layout::mysql_versions_dir(install.data) / "10.11.19" / "bin/mysqld", "");
  Invoker runner(install.options());
  const fs::path store = runner.data_dir() / "varnoke_db.json";
  const fs::path key = runner.data_dir() / "machine.key";
  // The form of a sealed text: base64 of a nonce, a tag and the password.
  const std::string sealed = "q83vASNFZ4mrze8BI0VniavN7wEjRWeJq83vASNFZ4mrze8BI0Vn";
  const std::string before =
      "{\n  \"mysql_root_password\": \"plain old\",\n"
      "  \"mysql_root_password_10\": \"" +
      sealed +
      "\",\n"
      "  \"mysql_root_password_8\": \"" +
      sealed + "\"\n}";
  write_file(store, before);
  const Json reset = {{"version", "10.11.19"}, {"newPassword", "new one"}};
  const std::string refused = runner.error("force_reset_mysql_password", reset);
  EXPECT_EQ(refused.rfind("Reset mật khẩu thất bại, mật khẩu đã lưu không thay đổi: Khóa máy " +
                              key.string() + " không còn",
                          0),
            0u)
      << refused;
  // Its own version's value would be replaced anyway; the other version's is named.
  EXPECT_NE(refused.find("(mysql_root_password_8)"), std::string::npos) << refused;
  EXPECT_EQ(read_file(store), before);
  EXPECT_FALSE(fs::exists(key));

  // Once that password is cleared, the key is made and the reset goes on
  // (here to the data folder, which this install lacks).
  write_file(store, "{\"mysql_root_password\": \"plain old\", \"mysql_root_password_8\": \"\"}");
  const std::string went_on = runner.error("force_reset_mysql_password", reset);
  EXPECT_EQ(went_on.rfind("Thư mục dữ liệu MySQL chưa được khởi tạo", 0), 0u) << went_on;
  EXPECT_TRUE(fs::exists(key));
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test
