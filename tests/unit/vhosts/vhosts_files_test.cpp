// The virtual-host files as texts: the stored list, the generated Apache file,
// the marked hosts-file block, the refusals and the php.ini repair.
#include <gtest/gtest.h>

#include "php/php_cgi.h"
#include "platform/layout.h"
#include "support/temp_dir.h"
#include "vhosts/hosts_block.h"
#include "vhosts/vhost.h"
#include "vhosts/vhosts_conf.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

using vhosts::Vhost;

// Builds a record for the tests. Records made here share one fixed id, so a list of two sites
// repeats the id and is still accepted. Leaving php out gives nullopt, which is stored as null;
// passing "" gives a present but blank version. The tests below keep those two apart.
Vhost site(std::string hostname, std::string path, bool active,
           std::optional<std::string> php = std::nullopt) {
  return Vhost{"1700000000000", std::move(hostname), std::move(path), active, std::move(php)};
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains the pattern
  // is not expanded again: putting "x@PHP" for "@PHP" in "@PHP/etc" moves the position to 5 and
  // ends with "x@PHP/etc". The pattern must not be empty: find would then match at every position
  // while the text keeps growing, and the loop would not end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each text either yields the stated number of records or fails as a whole. Trailing JSON blanks
// are allowed, other text after the list is not, and one bad record fails the good ones beside it.
TEST(VhostList, ReadsOnlyWholeValidLists) {
  struct Case {
    std::string text;
    int records;  // -1: the text fails
    // Left empty where only the failure matters. Given for the missing and duplicate field cases,
    // whose wording must match exactly.
    const char* error = "";
  };
  // Has no php_version on purpose: that field may be absent, while the cases below show that a
  // missing active fails. Two copies in one list also show that a repeated id is not an error for
  // the reader.
  const std::string one = R"({"id":"1","hostname":"a.test","path":"/p","active":true})";
  const std::vector<Case> cases = {
      {"[]", 0},
      {"[] \n\t\r\n", 0},
      {"[" + one + "," + one + "]", 2},
      {R"([["1","a.test","/p",false,null]])", 1},  // the five-value form
      {R"([{"php_version":"","active":false,"path":"/p","hostname":"h","id":"1","x":[1]}])", 1},
      {"", -1},
      {"   ", -1},
      {"[] x", -1},
      {"[]]", -1},
      {"[" + one + R"(,{"id":"2","hostname":"b","path":"/q"}])", -1, "missing field `active`"},
      {R"([{"id":"1","hostname":"a","hostname":"b","path":"/p","active":true}])", -1,
       "duplicate field `hostname`"},
      {R"([{"id":"1","hostname":"a","path":"/p","active":1}])", -1},
      {R"({"id":"1"})", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto list = vhosts::vhosts_from_text(c.text);
    if (c.records < 0) {
      // ASSERT leaves the whole test, not just this case. It is needed because error() and the
      // list are read right after, and each has meaning for one outcome only.
      ASSERT_FALSE(list.ok());
      // Looks at the first character, so the default "" skips the comparison of the wording.
      if (*c.error) {
        EXPECT_EQ(list.error(), c.error);
      }
    } else {
      ASSERT_TRUE(list.ok()) << list.error();
      EXPECT_EQ(static_cast<int>(list->size()), c.records);
    }
  }
  // A blank version and an absent one must survive reading as different values. Merging them would
  // change what the next save writes: "" for the first record, null for the second.
  auto kept = vhosts::vhosts_from_text(
      R"([{"id":"1","hostname":"a","path":"/p","active":true,"php_version":""},
                                             {"id":"2","hostname":"b","path":"/q","active":false}])");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ((*kept)[0].php_version, std::optional<std::string>(""));
  EXPECT_EQ((*kept)[1].php_version, std::nullopt);
}

TEST(VhostList, StoredLayout) {
  // The empty list has no line break or indent inside the brackets, unlike the filled layout
  // below.
  EXPECT_EQ(vhosts::vhosts_to_text({}), "[]");
  const std::string text = vhosts::vhosts_to_text(
      {site("á.test", "C:\\p\\\"a\"", true, "8.2.12"), site("b.test", "/q", false)});
  // Pins the bytes on disk: two spaces per level, fields in this order, null for no version, no
  // line feed after the last bracket. Non-ASCII text stays as UTF-8, while a quote and a backslash
  // are escaped, so the path C:\p\"a" is stored as C:\\p\\\"a\".
  EXPECT_EQ(text,
            "[\n"
            "  {\n"
            "    \"id\": \"1700000000000\",\n"
            "    \"hostname\": \"á.test\",\n"
            "    \"path\": \"C:\\\\p\\\\\\\"a\\\"\",\n"
            "    \"active\": true,\n"
            "    \"php_version\": \"8.2.12\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"1700000000000\",\n"
            "    \"hostname\": \"b.test\",\n"
            "    \"path\": \"/q\",\n"
            "    \"active\": false,\n"
            "    \"php_version\": null\n"
            "  }\n"
            "]");
  // Any text is written as the JSON writer writes it.
  const std::vector<Vhost> odd = {
      site(std::string("t\x01\0\b\f\t\x1f\x7f\"\\/", 11), "\xe6\x97\xa5\xf0\x9f\x94\xa7", true, ""),
      site("bad \xff\xc3", "p", false, "\xed\xa0\x80")};
  // The general JSON writer serves as the reference, so the expected escapes need not be spelled
  // out. The odd records hold control bytes, DEL, characters beyond ASCII and bytes that are not
  // valid UTF-8. The first name is built with its length, 11, because a plain literal would stop
  // at the NUL inside it.
  EXPECT_EQ(vhosts::vhosts_to_text(odd), dump_pretty(list_json(odd)));

  // Reads the stored text back, so that writer and reader are checked against each other and not
  // only against the literal above. The first record is the one with escapes and a version.
  auto back = vhosts::vhosts_from_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->at(0), site("á.test", "C:\\p\\\"a\"", true, "8.2.12"));
}

// Names, folders and versions end up inside quoted or line-based configuration text, where a line
// break or a quote would start a new directive. The list is checked whole: an inactive site with a
// bad name or version is refused too, and the error counts sites from 1.
TEST(VhostInput, RefusesWhatCouldEscapeItsLine) {
  using namespace std::string_literals;
  struct Case {
    std::vector<Vhost> list;
    std::string root;
    const char* error;  // start of the error; nullptr: accepted
  };
  const std::string big(10240, 'x');
  // Used to reach the limit on the whole name: three labels of 63 with their dots take 3 * 64 =
  // 192 bytes, so a last label of 61 gives 253, which is accepted, and one of 62 gives 254, which
  // is refused.
  const std::string label63(63, 'a');
  // Pairs of near misses mark the borders. A label of 63 passes and one of 64 fails; a folder name
  // of 255 bytes passes and one of 300 fails. Digits matter in the last label: "shop.123" and
  // "0x7f.0.0.1" fail, while "1.2.3.4.test" and "123shop" pass. A version of blanks alone is
  // accepted, as is an empty one, but a version with a path separator, a drive colon or ".." is
  // not.
  const std::vector<Case> cases = {
      {{site("a.test\nErrorLog \"|/bin/sh\"", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("ok.test", "/p", true), site("b.test\r", "/p", false)},
       "/www",
       "Tên miền của vhost thứ 2 không hợp lệ"},
      {{site("a.test\0x"s, "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("a.test", "/p\" \"/etc", true)},
       "/www",
       "Đường dẫn của vhost thứ 1 (a.test) không hợp lệ: không được chứa dấu ngoặc kép"},
      {{site("a.test", "/p\n", true)}, "/www", "Đường dẫn của vhost thứ 1 (a.test)"},
      {{site("a.test", "/p", true)}, "/www\"", "Thư mục gốc (documentRoot) không hợp lệ"},
      {{site("a.test", "/p", true)}, "/www\r", "Thư mục gốc (documentRoot) không hợp lệ"},
      {{site("a.test", "/p", true)}, "/w\0w"s, "Thư mục gốc (documentRoot) không hợp lệ"},
      {{site("a.test", "/p", true, "../../x")}, "/www", "Phiên bản PHP của vhost thứ 1 (a.test)"},
      {{site("a.test", "/p", false, "..")}, "/www", "Phiên bản PHP của vhost thứ 1"},
      {{site("a.test", "/p", true, "8.2\\x")}, "/www", "Phiên bản PHP"},
      {{site("a.test", "/p", true, "C:8.2")}, "/www", "Phiên bản PHP"},
      {{site("a.test", "/p", true, "8.2\"")}, "/www", "Phiên bản PHP"},
      {{site("a.test", "/p", true, "8.2\n")}, "/www", "Phiên bản PHP"},
      // One host name only: a second name, blanks, "#", non-ASCII, nothing.
      {{site("mysite.test www.google.com", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("", "/p", true)}, "/www", "Tên miền của vhost thứ 1 không hợp lệ"},
      {{site("a.test#x", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("a\tb.test", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("\xc3\xa1.test", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      // Folders: absolute, nothing Apache expands, within the system's limits.
      {{site("a.test", "p/x", true)},
       "/www",
       "Đường dẫn của vhost thứ 1 (a.test) không hợp lệ: phải"},
      {{site("a.test", "/p/${HOME}", true)}, "/www", "Đường dẫn của vhost thứ 1 (a.test)"},
      {{site("a.test", "/" + std::string(5000, 'p'), true)}, "/www", "Đường dẫn của vhost thứ 1"},
      {{site("a.test", "/p/" + std::string(300, 'p'), true)}, "/www", "Đường dẫn của vhost thứ 1"},
      {{site("a.test", "/p", true)}, "www", "Thư mục gốc (documentRoot) không hợp lệ: phải"},
      {{site("a.test", "/p", true)}, "/w${x}", "Thư mục gốc (documentRoot) không hợp lệ"},
      {{site("a.test", "/p", true, "8.2\xe2\x80\x8b")}, "/www", "Phiên bản PHP"},
      // Within the resolver's lengths, and never an address.
      {{site(big, "/p", true)}, "/www", "Tên miền của vhost thứ 1 không hợp lệ"},
      {{site(std::string(64, 'a') + ".test", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site(std::string(63, 'a') + ".test", "/p", true)}, "/www", nullptr},
      {{site(label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a'), "/p", true)},
       "/www",
       nullptr},
      {{site(label63 + "." + label63 + "." + label63 + "." + std::string(62, 'a'), "/p", true)},
       "/www",
       "Tên miền của vhost thứ 1 "},
      {{site("127.0.0.1", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("10.1", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("0x7f.0.0.1", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("2130706433", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("shop.123", "/p", true)}, "/www", "Tên miền của vhost thứ 1 "},
      {{site("1.2.3.4.test", "/p", true)}, "/www", nullptr},
      {{site("0xbeef.test", "/p", true)}, "/www", nullptr},
      {{site("123shop", "/p", true)}, "/www", nullptr},
      {{site("a-b_c.D.test", "/Sites/$1 a", true, " \t")}, "/www", nullptr},
      {{site("a.test", "/" + std::string(255, 'p'), true)}, "/", nullptr},
      {{site("a.test", "/p", true, ""), site("b.test", "/q", true, "8.2.12")}, "/www", nullptr},
  };
  for (const Case& c : cases) {
    // The site under test stands last in its list, so back() names it. The host name is cut to 40
    // bytes because one case holds a name of 10240.
    SCOPED_TRACE(c.list.back().hostname.substr(0, 40) + " | " + c.list.back().path + " | " +
                 c.root);
    auto checked = vhosts::check_vhost_input(c.list, c.root);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      // rfind with position 0 can match only at the start, so this is a prefix test that does not
      // scan the rest of the message.
      EXPECT_EQ(checked.error().rfind(c.error, 0), 0u) << checked.error();
    }
  }
}

// One rule text for the program and the hosts helper, saying why a name
// whose last label is all digits is refused.
TEST(VhostInput, ANameEndingInDigitsIsRefusedAsAnAddress) {
  auto checked = vhosts::check_vhost_input({site("shop.2", "/p", true)}, "/www");
  ASSERT_FALSE(checked.ok());
  // Compared whole, unlike the prefixes in the test above, so a change to the wording of the rule
  // shows up here.
  EXPECT_EQ(checked.error(),
            "Tên miền của vhost thứ 1 (shop.2) không hợp lệ: phải là một tên gồm chữ cái ASCII, "
            "chữ số, \"-\", \"_\" và \".\", không để trống, không có khoảng trắng hay \"#\", dài "
            "tối đa 253 ký tự; mỗi phần giữa hai dấu chấm không để trống, dài tối đa 63 ký tự, có "
            "ít nhất một chữ cái hoặc chữ số và không bắt đầu hay kết thúc bằng \"-\" (không có "
            "dấu chấm ở đầu, ở cuối hay hai dấu chấm liền nhau); và không phải là một địa chỉ IP: "
            "một tên mà phần cuối cùng (sau dấu chấm cuối) chỉ gồm chữ số, như \"shop.2\", được "
            "đọc là một địa chỉ IP.");
}

// The part that comes before the sites, for port 8080 and the root D:\www\root. Backslashes are
// turned into forward slashes, and the blank line at the end belongs to it, since the first site's
// block follows directly.
const char* const kHead =
    "# --- FILE TẠO TỰ ĐỘNG BỞI VARNOKE ---\n"
    "\n"
    "<VirtualHost *:8080>\n"
    "    DocumentRoot \"D:/www/root\"\n"
    "    ServerName localhost\n"
    "    <Directory \"D:/www/root\">\n"
    "        Options Indexes FollowSymLinks\n"
    "        AllowOverride All\n"
    "        Require all granted\n"
    "    </Directory>\n"
    "</VirtualHost>\n"
    "\n";

TEST(VhostsConf, HeadOnlyForNoActiveSite) {
  TempDir data;
  EXPECT_EQ(vhosts::render_vhosts_conf({}, 8080, "D:\\www\\root", data.path()), kHead);
  // An inactive site leaves no trace, not even the handler lines for the version it pins.
  EXPECT_EQ(vhosts::render_vhosts_conf({site("off.test", "/p", false, "8.2.12")}, 8080,
                                       "D:\\www\\root", data.path()),
            kHead);
}

TEST(VhostsConf, PinnedAndDefaultSites) {
  TempDir data;
  // 8.3.1 keeps php-cgi in bin/; 8.2.12 has none anywhere (its folder is used).
  write_file(platform::layout::php_version_dir(data.path(), "8.3.1") / "bin/php-cgi", "");
  // The data folder differs from run to run, so the expected text below uses @PHP and gets the
  // real folder just before the comparison.
  const std::string php_root = platform::layout::php_root(data.path()).string();
  const std::vector<Vhost> list = {
      site("a.test", "C:\\p\\a", true, "8.2.12"),
      site("b.test", "C:\\p\\b", false, "8.2.12"),
      site("c.test", "/srv/c", true, " "),
      site("d.test", "/srv/d", true, "8.3.1"),
  };
  // Three blocks for four sites: the inactive b.test is skipped. The dots of a version are dropped
  // to form its handler and alias names, so 8.2.12 becomes 8212 and 8.3.1 becomes 831.
  // ScriptAlias, Action and SetHandler must agree on these names or the request does not reach
  // that php-cgi. The version " " of c.test counts as none, so its block has no handler lines.
  std::string expected =
      std::string(kHead) +
      "<VirtualHost *:8080>\n"
      "    ServerName a.test\n"
      "    DocumentRoot \"C:/p/a\"\n"
      "\n"
      "    # --- ÉP CHẠY PHP CGI RIÊNG ---\n"
      "    SetEnv PHPRC \"@PHP/8.2.12/etc\"\n"
      "    SetEnv PHP_INI_SCAN_DIR \"\"\n"
      "    <FilesMatch \"\\.php$\">\n"
      "        SetHandler application/x-httpd-php-cgi-8212\n"
      "    </FilesMatch>\n"
      "    ScriptAlias /php-cgi-dir-8212/php-cgi \"@PHP/8.2.12/php-cgi\"\n"
      "    Action application/x-httpd-php-cgi-8212 \"/php-cgi-dir-8212/php-cgi\"\n"
      "    <Directory \"@PHP/8.2.12\">\n"
      "        Options ExecCGI FollowSymLinks\n"
      "        Require all granted\n"
      "    </Directory>\n"
      "    # -----------------------------\n"
      "\n"
      "    <Directory \"C:/p/a\">\n"
      "        Options Indexes FollowSymLinks\n"
      "        AllowOverride All\n"
      "        Require all granted\n"
      "    </Directory>\n"
      "</VirtualHost>\n"
      "\n"
      "<VirtualHost *:8080>\n"
      "    ServerName c.test\n"
      "    DocumentRoot \"/srv/c\"\n"
      "    <Directory \"/srv/c\">\n"
      "        Options Indexes FollowSymLinks\n"
      "        AllowOverride All\n"
      "        Require all granted\n"
      "    </Directory>\n"
      "</VirtualHost>\n"
      "\n"
      "<VirtualHost *:8080>\n"
      "    ServerName d.test\n"
      "    DocumentRoot \"/srv/d\"\n"
      "\n"
      "    # --- ÉP CHẠY PHP CGI RIÊNG ---\n"
      "    SetEnv PHPRC \"@PHP/8.3.1/etc\"\n"
      "    SetEnv PHP_INI_SCAN_DIR \"\"\n"
      "    <FilesMatch \"\\.php$\">\n"
      "        SetHandler application/x-httpd-php-cgi-831\n"
      "    </FilesMatch>\n"
      "    ScriptAlias /php-cgi-dir-831/php-cgi \"@PHP/8.3.1/bin/php-cgi\"\n"
      "    Action application/x-httpd-php-cgi-831 \"/php-cgi-dir-831/php-cgi\"\n"
      "    <Directory \"@PHP/8.3.1/bin\">\n"
      "        Options ExecCGI FollowSymLinks\n"
      "        Require all granted\n"
      "    </Directory>\n"
      "    # -----------------------------\n"
      "\n"
      "    <Directory \"/srv/d\">\n"
      "        Options Indexes FollowSymLinks\n"
      "        AllowOverride All\n"
      "        Require all granted\n"
      "    </Directory>\n"
      "</VirtualHost>\n"
      "\n";
  expected = replace_all(expected, "@PHP", php_root);
  EXPECT_EQ(vhosts::render_vhosts_conf(list, 8080, "D:\\www\\root", data.path()), expected);
}

// Lines outside our block must come through byte for byte, with their CRLF, NUL and non-UTF-8
// bytes. The rewritten block goes to the end of the file, wherever it stood before, and a last
// line without a line feed gets one so that the begin marker starts its own line.
TEST(HostsBlock, ForeignLinesKeepTheirBytes) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> hosts;
    std::string after;
    std::vector<std::string> stored = {};  // the other names the program stored
  };
  const std::string block =
      "# === VARNOKE VHOSTS ===\n127.0.0.1 a.test\n# === END VARNOKE VHOSTS ===\n";
  const std::vector<Case> cases = {
      {"empty file", "", {}, "# === VARNOKE VHOSTS ===\n# === END VARNOKE VHOSTS ===\n"},
      {"crlf lines and no final line feed",
       "127.0.0.1 localhost\r\n\r\n::1 ip6\r\n# tail",
       {"a.test"},
       "127.0.0.1 localhost\r\n\r\n::1 ip6\r\n# tail\n" + block},
      {"block in the middle, written with CRLF",
       "a\r\n# === VARNOKE VHOSTS ===\r\n127.0.0.1 old.test\r\n# === END VARNOKE VHOSTS "
       "===\r\nb\r\n",
       {"a.test"},
       "a\r\nb\r\n" + block},
      {"two blocks and a lone end marker",
       "# === VARNOKE VHOSTS ===\nx\n# === END VARNOKE VHOSTS ===\nkeep\n"
       "# === END VARNOKE VHOSTS ===\n# === VARNOKE VHOSTS ===\ny\n# === END VARNOKE VHOSTS ===\n",
       {"a.test"},
       "keep\n" + block},
      {"marker with a trailing blank is an ordinary line",
       "# === VARNOKE VHOSTS === \nz\n",
       {"a.test"},
       "# === VARNOKE VHOSTS === \nz\n" + block},
      {"unclosed block keeps the lines after its marker",
       "a\n# === VARNOKE VHOSTS ===\n10.0.0.1 work\n",
       {"a.test"},
       "a\n10.0.0.1 work\n" + block},
      {"unclosed block before our own block keeps the lines between them",
       "a\n# === VARNOKE VHOSTS ===\n10.0.0.1 work\n10.0.0.2 nas\n" + block,
       {"a.test"},
       "a\n10.0.0.1 work\n10.0.0.2 nas\n" + block},
      {"bytes that are not UTF-8",
       "\xff\xfe latin \xe9\n\0x\n"s,
       {"a.test"},
       "\xff\xfe latin \xe9\n\0x\n"s + block},
      {"same host twice",
       "",
       {"a.test", "a.test"},
       "# === VARNOKE VHOSTS ===\n127.0.0.1 a.test\n127.0.0.1 a.test\n# === END VARNOKE VHOSTS "
       "===\n"},
      // What an in-place write stopped part-way leaves is ours, and goes.
      {"block cut inside a name",
       "a\n# === VARNOKE VHOSTS ===\n127.0.0.1 s1.test\n127.0.0.1 ..\n127.0.0.1 s2.te",
       {"a.test"},
       "a\n" + block,
       {"s1.test", "..", "s2.test"}},
      {"block cut at a line end",
       "a\n# === VARNOKE VHOSTS ===\n127.0.0.1 s1.test\n",
       {"a.test"},
       "a\n" + block,
       {"s1.test"}},
      {"block cut inside the address",
       "a\n# === VARNOKE VHOSTS ===\n127.0.",
       {"a.test"},
       "a\n" + block},
      {"block cut inside its end marker",
       "a\n# === VARNOKE VHOSTS ===\n127.0.0.1 s1.test\n# === END VARN",
       {"a.test"},
       "a\n" + block,
       {"s1.test"}},
      {"block cut where the older end marker was, its rest after the cut line",
       "a\n# === VARNOKE VHOSTS ===\n127.0.0.1 s1.test\n127.0.0.1 neKE VHOSTS ===\n",
       {"a.test"},
       "a\n" + block,
       {"s1.test", "new.test"}},
      {"end marker cut before the older one's line feed",
       "a\n# === VARNOKE VHOSTS ===\n127.0.0.1 s1.test\n# === END VARN\n",
       {"a.test"},
       "a\n" + block,
       {"s1.test"}},
      {"cut inside the begin marker", "a\n# === VARN", {"a.test"}, "a\n" + block},
      {"a short piece of a marker may be the user's", "a\n# ==", {"a.test"}, "a\n# ==\n" + block},
      {"our lines then one of the user's after an unclosed marker",
       "a\n# === VARNOKE VHOSTS ===\n127.0.0.1 s1.test\n10.0.0.1 work\n",
       {"a.test"},
       "a\n127.0.0.1 s1.test\n10.0.0.1 work\n" + block},
      {"padding a write stopped before cutting the file",
       "a\n" + block + "\n\n\n\n",
       {"a.test"},
       "a\n" + block},
      {"padding stopped part-way over the end of an older block",
       "a\n" + block + "\n\ne-7.test\n127.0.0.1 site-8.test\n# === END VARNOKE VHOSTS ===\n",
       {"a.test"},
       "a\n" + block,
       {"site-7.test", "site-8.test"}},
      {"the user's line among what looks like the end of an older block",
       "a\n" + block + "\n\n127.0.0.1 site-8.test\n127.0.0.1 mybox\n# === END VARNOKE VHOSTS ===\n",
       {"a.test"},
       "a\n\n\n127.0.0.1 site-8.test\n127.0.0.1 mybox\n" + block,
       {"site-8.test"}},
      {"the user's line right after the padding, before an end marker",
       "a\n" + block + "\n\n127.0.0.1 api\n# === END VARNOKE VHOSTS ===\n",
       {"a.test"},
       "a\n\n\n127.0.0.1 api\n" + block,
       {"api.test"}},
      {"padding stopped part-way over an older end marker",
       "a\n" + block + "\n\nNOKE VHOSTS ===\n",
       {"a.test"},
       "a\n" + block},
      {"the user's lines after our block stay",
       "a\n" + block + "\n\n10.0.0.1 work\n",
       {"a.test"},
       "a\n\n\n10.0.0.1 work\n" + block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once = vhosts::rewrite_hosts_block(c.before, c.hosts, c.stored);
    EXPECT_EQ(once, c.after);
    // Feeding the result back must give the same bytes; otherwise each save would add a block or a
    // line feed to the hosts file.
    EXPECT_EQ(vhosts::rewrite_hosts_block(once, c.hosts, c.stored), once);  // a second run replaces
  }
}

// After a begin marker without its end marker, a line our block could not
// have written (nor a stopped write left) is the user's: the marker alone
// goes, and every line after it stays, wherever that line stands. Our block
// wrote only names the program stored, and never "localhost".
TEST(HostsBlock, UserLinesAfterALoneBeginMarkerStay) {
  const std::vector<std::string> user_lines = {
      "localhost",
      "intranet.corp",
      "127.0.0.1 intranet intranet.corp",
      "127.0.0.1 intranet.corp www.intranet.corp",
      "127.0.0.1 intranet  intranet.corp",
      "127.0.0.1\tintranet",
      "127.0.0.1 a.test # mine",
      "10.0.0.1 work",
      "::1 ip6-localhost",
      "# my own note",
      "127.0.0.1 mybox",
      "127.0.0.1 router.lan",
      "127.0.0.1 localhost",
      "127.0.0.1 LocalHost",
  };
  // localhost is put among the stored names in two spellings to show that being stored does not
  // make such a line ours. Removing it would take away the machine's own entry.
  const std::vector<std::string> stored = {"s1.test", "localhost", "LocalHost"};
  // Would be dropped if it stood alone after the lone marker. Next to a user's line it is kept,
  // because the block is given up or kept as one piece.
  const std::string ours = "127.0.0.1 s1.test\n";
  const std::string block =
      "# === VARNOKE VHOSTS ===\n127.0.0.1 a.test\n# === END VARNOKE VHOSTS ===\n";
  for (const std::string& user : user_lines) {
    struct Place {
      const char* name;
      std::string head;          // what stands before the lone marker
      std::string after_marker;  // what follows it
      std::string kept;          // what the rewrite keeps of it
    };
    // The position of the foreign line must not matter: before, between or after our own lines, at
    // the end of a file without a line feed, or with the marker on the first line. In each place
    // the marker alone disappears.
    const std::vector<Place> places = {
        {"last", "a\n", ours + user + "\n", ours + user + "\n"},
        {"last, without a line feed", "a\n", ours + user, ours + user + "\n"},
        {"first, before ours", "a\n", user + "\n" + ours, user + "\n" + ours},
        {"between ours", "a\n", ours + user + "\n" + ours, ours + user + "\n" + ours},
        {"the marker on the file's first line", "", ours + user + "\n", ours + user + "\n"},
    };
    for (const Place& place : places) {
      SCOPED_TRACE(user + " | " + place.name);
      const std::string before = place.head + "# === VARNOKE VHOSTS ===\n" + place.after_marker;
      EXPECT_EQ(vhosts::rewrite_hosts_block(before, {"a.test"}, stored),
                place.head + place.kept + block);
    }
  }

  // Lines of names the program stored, before the save or in it, are ours;
  // so is a cut last line that is the start of one.
  struct Case {
    const char* name;
    std::string after_marker;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"a name stored before the save", "127.0.0.1 old.test\n", ""},
      {"a name of the new list", "127.0.0.1 a.test\n127.0.0.1 old.test\n", ""},
      {"a cut line, the start of a stored name", "127.0.0.1 old.test\n127.0.0.1 ol", ""},
      {"a cut line run into an older end marker's rest",
       "127.0.0.1 old.test\n127.0.0.1 olKE VHOSTS ===\n", ""},
      {"a cut line that starts no stored name", "127.0.0.1 old.test\n127.0.0.1 my",
       "127.0.0.1 old.test\n127.0.0.1 my\n"},
      {"a whole last line, the start of a stored name", "127.0.0.1 old.test\n127.0.0.1 old\n",
       "127.0.0.1 old.test\n127.0.0.1 old\n"},
      {"a cut line that starts only localhost", "127.0.0.1 old.test\n127.0.0.1 local",
       "127.0.0.1 old.test\n127.0.0.1 local\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = "a\n# === VARNOKE VHOSTS ===\n" + c.after_marker;
    // The stored names passed here leave out a.test, yet its line is removed in the second case:
    // names of the new list count as ours as well.
    EXPECT_EQ(vhosts::rewrite_hosts_block(before, {"a.test"}, {"old.test", "localhost"}),
              "a\n" + c.kept + block);
  }
}

// Only a file with what a stopped write may leave needs the stored names:
// the helper of an earlier version, which reads a plain list alone, gets one
// otherwise.
TEST(HostsBlock, ATornBlockIsTold) {
  const std::string begin = std::string(vhosts::kHostsBlockBegin) + "\n";
  const std::string end = std::string(vhosts::kHostsBlockEnd) + "\n";
  // Torn means a begin marker with no end before the next begin or the end of the file, or an end
  // marker that follows a closed block and its padding. A lone end marker is not torn, nor are two
  // complete blocks with a user's line between them. Markers with CRLF count as markers, so that
  // file is whole.
  const struct {
    std::string text;
    bool torn;
  } cases[] = {
      {"", false},
      {"127.0.0.1 localhost\n", false},
      {begin + "127.0.0.1 a.test\n" + end, false},
      {"x\r\n" + begin.substr(0, begin.size() - 1) + "\r\n" + end, false},
      {begin + "127.0.0.1 a.test\n", true},
      {begin + "127.0.0.1 a.te", true},
      {begin + begin + "127.0.0.1 a.test\n" + end, true},
      {begin + end + begin, true},
      {end + "127.0.0.1 mybox\n", false},
      {begin + end + "\n\n127.0.0.1 o.test\n" + end, true},
      {begin + end + "127.0.0.1 mybox\n" + begin + end, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vhosts::has_torn_block(c.text), c.torn) << c.text;
  }
}

// An in-place write puts the new text (padded with line feeds to the old
// length) over the old one from the start, then cuts the file to length.
// Stopped after any byte, it leaves the new text's start followed by the old
// text's rest; the next rewrite, with the names of both lists stored, gives
// what the stopped one would have.
TEST(HostsBlock, AnyStopOfAnInPlaceWriteIsRepairedByTheNext) {
  // Gives names such as n0.test, n1.test and n2.test. The prefix and the count set the length of
  // the block, which decides whether the new text is shorter or longer than the old.
  auto names = [](const std::string& prefix, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i) + ".test");
    return list;
  };
  const std::string foreign = "127.0.0.1\tlocalhost\r\n# the user's \xe9\n::1 ip6-localhost\n";
  struct Case {
    const char* name;
    std::vector<std::string> old_hosts;  // stored too
    std::vector<std::string> hosts;
  };
  // The shorter list needs padding and leaves old lines behind a stop; the longer one runs past
  // the old end; the first block has no old block beneath it, so a stop simply cuts the file.
  const std::vector<Case> cases = {
      {"a shorter list over a longer one", names("old-site-", 30), names("n", 3)},
      {"a longer list over a shorter one", names("o", 3), names("new-site-", 30)},
      {"the first block", {}, names("new-site-", 10)},
  };
  // The foreign text ends with a line feed, so no byte is added before the block and the begin
  // marker starts exactly here.
  const size_t begin_at = foreign.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no old names the file has no block at all; calling the rewrite would have added an
    // empty one.
    const std::string old_text =
        c.old_hosts.empty() ? foreign : vhosts::rewrite_hosts_block(foreign, c.old_hosts);
    const std::string written = vhosts::rewrite_hosts_block(old_text, c.hosts, c.old_hosts);
    std::string padded = written;
    // The sizes are unsigned, so the difference is taken only when the old text is longer.
    // Otherwise it would wrap to a huge count.
    if (old_text.size() > padded.size()) padded.append(old_text.size() - padded.size(), '\n');
    // Includes the stop after the last byte, when everything is written but the file is not yet
    // cut and still ends in padding.
    for (size_t stop = 0; stop <= padded.size(); ++stop) {
      // Fewer than six bytes of the begin marker at the very end could be
      // the user's own comment: they stay.
      if (stop > begin_at && stop < begin_at + 6 && old_text.size() <= stop) continue;
      std::string torn = padded.substr(0, stop);
      // Models the file after the stop. With old text "abcdef" and new text "abXY", the padded
      // text is "abXY" and two line feeds; stopping after 3 bytes leaves "abXdef". Past the end of
      // the old text nothing remains to add.
      if (stop < old_text.size()) torn += old_text.substr(stop);
      // The old names must be passed as stored, since pieces of their lines can be left behind and
      // would otherwise count as the user's. ASSERT ends at the first bad stop, which keeps one
      // mistake from printing a whole file for each byte.
      ASSERT_EQ(vhosts::rewrite_hosts_block(torn, c.hosts, c.old_hosts), written)
          << "stopped after " << stop << " bytes:\n"
          << torn;
    }
  }
}

TEST(HostName, OnePlainNameOnly) {
  // An underscore may begin or end a label as long as the label also has a letter or digit, so
  // "_dmarc" and "a_" pass.
  const std::vector<std::string> accepted = {
      "a",       "a.test",       "shop-1.test", "x_y.test", "_dmarc.example.test", "a_.test",
      "123shop", "1.2.3.4.test", "0xbeef.test", "A-b.C",    "a-_-b.test"};
  // The labels are judged one by one: "a._.test" fails for its middle label alone, and "a.-b.test"
  // for a hyphen at the start of the second. Empty labels, as in "a..b" or after a final dot, fail
  // too.
  const std::vector<std::string> refused = {
      ".",        "..",      ".lead",      "a..b",       "trail.",    "-",
      "_",        "__.test", "-lead.test", "lead-.test", "a.-b.test", "a.b-.test",
      "a._.test", "a.test.", "",           "a b",        "127.0.0.1", "shop.123"};
  for (const std::string& name : accepted) {
    EXPECT_TRUE(vhosts::is_host_name(name)) << name;
  }
  for (const std::string& name : refused) {
    EXPECT_FALSE(vhosts::is_host_name(name)) << name;
  }
}

// Only the bare value ext, quoted or not, is replaced with the absolute folder. A commented line,
// "./ext" and an absolute path are left as they are.
TEST(ExtensionDir, OnlyABareExtIsRepaired) {
  struct Case {
    std::string ini;
    std::string expected;  // @EXT stands for the absolute ext folder; "" means unchanged
    bool settled = true;   // a second run changes nothing
  };
  // The match takes the white space around the line with it, line breaks included: in the third
  // case the blank lines before and after the setting vanish, and in the second the final CRLF
  // goes. The expected texts pin this.
  const std::vector<Case> cases = {
      {"[PHP]\nextension_dir = \"ext\"\nx=1\n", "[PHP]\nextension_dir = \"@EXT\"\nx=1\n"},
      {"  extension_dir=ext  \r\n", "extension_dir = \"@EXT\""},  // trailing space goes too
      {"a=1\n\nextension_dir = \"ext\"\n\n[Next]\n", "a=1\nextension_dir = \"@EXT\"\n[Next]\n"},
      {"extension_dir = ext\nextension_dir = ext\n",
       "extension_dir = \"@EXT\"\nextension_dir = ext\n", false},  // one match per run
      {";extension_dir = \"ext\"\n", ""},
      {"extension_dir = \"./ext\"\n", ""},
      {"extension_dir = \"/opt/php/ext\"\n", ""},
      {"extension_dir = \"ext\"\n; \xe9\n", ""},  // not UTF-8: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    TempDir php;
    write_file(php / "etc/php.ini", c.ini);
    // The result tells whether the file was rewritten, so it is checked together with the bytes on
    // disk.
    const bool changed = php::repair_extension_dir(php.path());
    const std::string now = read_file(php / "etc/php.ini");
    if (c.expected.empty()) {
      EXPECT_FALSE(changed);
      EXPECT_EQ(now, c.ini);
    } else {
      EXPECT_TRUE(changed);
      EXPECT_EQ(now, replace_all(c.expected, "@EXT", (php / "ext").string()));
      // A second run reports a change only in the case with two bare lines, where the first run
      // repaired one and left the other.
      EXPECT_EQ(php::repair_extension_dir(php.path()), !c.settled);
    }
  }
  TempDir none;
  // Without a php.ini the repair reports no change, and it must not create the etc folder as a
  // side effect.
  EXPECT_FALSE(php::repair_extension_dir(none.path()));
  EXPECT_FALSE(fs::exists(none / "etc"));
}

}  // namespace
}  // namespace varnoke::test
