// The vault's records and their JSON forms: the file's pretty layout, the
// compact answers, and the readers' acceptance and failure texts.
#include "vault/server_record.h"

#include <gtest/gtest.h>

namespace varnoke::vault {
namespace {

// The record that most tests here compare with. Its ssh_key is absent while its password is set,
// so both states of an optional field are covered.
ServerCredential sample() {
  return ServerCredential{"id-1", "Web",  "10.0.0.1", 22,          "sftp",
                          "root", "Prod", "c2VhbGVk", std::nullopt};
}

// The compact form of sample(), with the same values in the order the writer uses. The two must
// change together, since tests compare them in both directions.
const std::string kSampleObject =
    R"({"id":"id-1","name":"Web","host":"10.0.0.1","port":22,"protocol":"sftp","username":"root","group":"Prod","password":"c2VhbGVk","ssh_key":null})";

TEST(ServerRecordWriting, PrettyFileLayoutAndCompactAnswers) {
  EXPECT_EQ(to_pretty_text(ServerConfig{{sample()}, {"Prod"}}),
            "{\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"id\": \"id-1\",\n"
            "      \"name\": \"Web\",\n"
            "      \"host\": \"10.0.0.1\",\n"
            "      \"port\": 22,\n"
            "      \"protocol\": \"sftp\",\n"
            "      \"username\": \"root\",\n"
            "      \"group\": \"Prod\",\n"
            "      \"password\": \"c2VhbGVk\",\n"
            "      \"ssh_key\": null\n"
            "    }\n"
            "  ],\n"
            "  \"groups\": [\n"
            "    \"Prod\"\n"
            "  ]\n"
            "}");
  // Empty lists are written out and not left away, because the reader refuses a vault that lacks
  // either field.
  EXPECT_EQ(to_pretty_text(ServerConfig{}), "{\n  \"servers\": [],\n  \"groups\": []\n}");
  EXPECT_EQ(dump_compact(list_json(std::vector<ServerCredential>{sample()})),
            "[" + kSampleObject + "]");
  EXPECT_EQ(dump_compact(to_json(ServerConfig{})), R"({"servers":[],"groups":[]})");

  // Absent optional fields are written as null, while empty texts stay "", so the two remain
  // distinct in the file.
  ServerCredential bare{"", "", "", 0, "", "", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(
      dump_compact(to_json(bare)),
      R"({"id":"","name":"","host":"","port":0,"protocol":"","username":"","group":null,"password":null,"ssh_key":null})");

  ServerCredential odd = sample();
  odd.name = "Hà Nội\n\"tab\t\\/\x01";
  const std::string text = to_pretty_text(ServerConfig{{odd}, {}});
  // Newline, quote, tab, backslash and the control character are escaped; the slash and the
  // Vietnamese letters stay as they are.
  EXPECT_NE(text.find(R"("name": "Hà Nội\n\"tab\t\\/\u0001",)"), std::string::npos) << text;
  auto back = server_config_from_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->servers.at(0).name, odd.name);
}

TEST(ServerRecordReading, AcceptedForms) {
  const ServerConfig expected{{sample()}, {"Prod"}};
  // A record may also be a list of its values without names. Position then decides the field, so
  // the null for ssh_key must be there.
  const std::string as_array =
      R"(["id-1","Web","10.0.0.1",22,"sftp","root","Prod","c2VhbGVk",null])";
  // Six spellings of one vault: vault and record each as object or list, fields in another order,
  // blanks around the text, and unknown keys. Cutting the first or last brace off kSampleObject
  // lets further keys be added inside the record.
  for (const std::string& text : {
           R"({"servers":[)" + kSampleObject + R"(],"groups":["Prod"]})",
           R"({"groups":["Prod"],"extra":{"a":[1,{"b":null}]},"servers":[)" + as_array + "]}",
           "[[" + as_array + R"(],["Prod"]])",
           " \t\r\n" + to_pretty_text(expected) + "\n   ",
           // A key that is no field is skipped with its value also when it
           // repeats, at any level, whatever the value.
           R"({"x":1,"servers":[)" + kSampleObject.substr(0, kSampleObject.size() - 1) +
               R"(,"tags":["a"],"tags":{"k":[1,{"n":1,"n":2}]}}],"x":{"y":[{"z":1,"z":2}]},)" +
               R"("groups":["Prod"],"x":null})",
           R"([[{"tags":1,"tags":2,)" + kSampleObject.substr(1) + R"(],["Prod"]])",
       }) {
    auto config = server_config_from_text(text);
    ASSERT_TRUE(config) << text << ": " << config.error();
    EXPECT_EQ(*config, expected) << text;
  }

  // Optional fields absent or null; empty texts; unknown keys with any value.
  auto list = server_list_from_text(
      R"([{"username":"u","protocol":"ftp","port":65535,"host":"h","name":"","id":""},
          {"id":"","name":"","host":"h","port":0,"protocol":"ftp","username":"u","group":null,
           "Name":"x","tags":["a"],"meta":{"k":1}}])");
  // The first record has its keys in reverse order and no optional ones. In the second, "Name"
  // counts as an unknown key beside "name", since keys are matched by exact case. Ports 65535 and
  // 0 are the two ends of the accepted range.
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->at(0).port, 65535);
  EXPECT_EQ(list->at(0).group, std::nullopt);
  EXPECT_EQ(list->at(0).password, std::nullopt);
  EXPECT_EQ(list->at(0).ssh_key, std::nullopt);
  EXPECT_EQ(list->at(1).group, std::nullopt);
  EXPECT_EQ(server_list_from_text("[]")->size(), 0u);
  auto repeated =
      server_list_from_text(R"([{"Name":1,"Name":[2],)" + kSampleObject.substr(1) + "]");
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated->at(0), sample());
}

TEST(ServerRecordReading, RefusedWithTheReadersTexts) {
  // Puts port_value into the text unquoted, so a case can pass any JSON value, such as "22" with
  // its quotes or null. A non-empty extra must start with its own comma.
  auto record = [](const std::string& port_value, const std::string& extra = "") {
    return R"([{"id":"a","name":"n","host":"h","port":)" + port_value +
           R"(,"protocol":"ftp","username":"u")" + extra + "}]";
  };
  struct Case {
    std::string text;
    std::string error_start;
  };
  // The list of 8 values fails although only the optional ssh_key is missing: an object may leave
  // that field out, a list may not. The 600 nested lists must end in an error and not exhaust the
  // stack.
  const std::vector<Case> cases{
      {record("65536"), "invalid value: integer `65536`, expected u16 at line 1 column "},
      {record("-1"), "invalid value: integer `-1`, expected u16"},
      {record("22.0"), "invalid type: floating point `22.0`, expected u16"},
      {record("\"22\""), "invalid type: string \"22\", expected u16"},
      {record("null"), "invalid type: null, expected u16"},
      {record("22", R"(,"group":5)"), "invalid type: integer `5`, expected a string"},
      {R"([{"id":"a","Name":"n","host":"h","port":1,"protocol":"p","username":"u"}])",
       "missing field `name`"},
      {R"([{"id":"a","name":"n","host":"h","host":"g","port":1,"protocol":"p","username":"u"}])",
       "duplicate field `host` at line 1 column 39"},
      {R"([["a","n","h",1,"p","u",null,null]])",
       "invalid length 8, expected struct ServerCredential with 9 elements"},
      {R"([["a","n","h",1,"p","u",null,null,null,null]])",
       "invalid length 10, expected fewer elements in array"},
      {R"(["a"])", "invalid type: string \"a\", expected struct ServerCredential"},
      {R"({"a":1})", "invalid type: map, expected a sequence"},
      {"[] x", "syntax error"},
      {"", "syntax error"},
      {std::string(600, '[') + std::string(600, ']'), "recursion limit exceeded"},
      {"[{\"id\":\"caf\xe9\"}]", "syntax error"},
  };
  for (const Case& c : cases) {
    auto list = server_list_from_text(c.text);
    ASSERT_FALSE(list) << c.text;
    // rfind with position 0 matches only at the start, so a case may leave out the line and
    // column; the next check still requires that a place is given.
    EXPECT_EQ(list.error().rfind(c.error_start, 0), 0u) << c.text << "\n  gave: " << list.error();
    EXPECT_NE(list.error().find(" at line "), std::string::npos) << list.error();
  }

  struct ConfigCase {
    std::string text;
    std::string error;
  };
  // Columns count from 1 and point at the last character read. A missing field is noticed at the
  // closing brace, column 14 of {"servers":[]}, and a repeated one at the closing quote of its
  // second key, column 23 in the "servers" case. The blank after "7 " does not move the column.
  const std::vector<ConfigCase> config_cases{
      {R"({"servers":[]})", "missing field `groups` at line 1 column 14"},
      {R"({"groups":[]})", "missing field `servers` at line 1 column 13"},
      {"{\"servers\": [],\n \"groups\": [1]}",
       "invalid type: integer `1`, expected a string at line 2 column 13"},
      {R"([[]])",
       "invalid length 1, expected struct ServerConfig with 2 elements at line 1 column 4"},
      {"7", "invalid type: integer `7`, expected struct ServerConfig at line 1 column 1"},
      {"7 ", "invalid type: integer `7`, expected struct ServerConfig at line 1 column 1"},
      // Fields still may not repeat, in either form of the vault.
      {R"({"servers":[],"servers":[],"groups":[]})",
       "duplicate field `servers` at line 1 column 23"},
      {R"([[{"id":"a","id":"b"}],[]])", "duplicate field `id` at line 1 column 16"},
      {R"({"servers":[{"x":1,"port":1,"port":2}],"groups":[]})",
       "duplicate field `port` at line 1 column 34"},
  };
  for (const ConfigCase& c : config_cases) {
    auto config = server_config_from_text(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), c.error);
  }

  // The record's error names the place of the record in the text.
  auto list = server_list_from_text("[\n" + record("1").substr(1, record("1").size() - 2) +
                                    ",\n  {\"id\":\"b\"}\n]");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "missing field `name` at line 3 column 12");
}

TEST(ServerRecordReading, ParsedArgumentValues) {
  auto ok = server_credential_from_json(Json::parse(kSampleObject));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, sample());
  auto short_array = server_credential_from_json(Json::array({"a", "b"}));
  // The same wording as for text, but without a line and column, since a parsed value no longer
  // knows its place.
  EXPECT_EQ(short_array.error(),
            "invalid length 2, expected struct ServerCredential with 9 elements");
  // Unknown keys are skipped in parsed values too, so x leaves no trace in the result.
  auto config = server_config_from_json(Json::parse(R"({"servers":[],"groups":[],"x":1})"));
  ASSERT_TRUE(config);
  EXPECT_EQ(*config, ServerConfig{});
}

}  // namespace
}  // namespace varnoke::vault
