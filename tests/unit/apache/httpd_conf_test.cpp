// The httpd.conf rewrite: golden files for whole runs, tables for the rules.
#include "apache/httpd_conf.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

using apache::HttpdConfInputs;
using apache::patch_httpd_conf;

// Apart from the last test, which checks path texts alone, the tests here call patch_httpd_conf
// directly on a real file. A Tree supplies the Apache modules, PHP folders and module files that
// the rewrite looks for, inputs() bundles them with the settings, and conf_text() reads the result
// back with placeholders for the changing folders. Whole runs are compared with golden files,
// single rules with text fragments from a table, and refusals with the original bytes. The
// configuration must be written before the call, since a missing file is an error and is not
// created.
fs::path fixture(const std::string& name) {
  return source_dir() / "tests" / "fixtures" / "httpd_conf" / name;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: the text would grow along with the search position and the loop
// would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// An install folder's Apache tree and a data folder with one PHP version.
struct Tree : TestInstall {
  // These are initialised after the TestInstall base and in this order: `conf` is built from
  // `apache`, so it must stay below it.
  fs::path apache = apache_dir();
  fs::path conf = apache / "conf/httpd.conf";
  fs::path php_modules = platform::layout::apache_modules_dir(data);

  // The module files are empty because only their presence counts: the rewrite adds a LoadModule
  // line for a module whose file exists. One PHP version is always installed, so that the default
  // inputs are not refused for want of a PHP module.
  explicit Tree(std::vector<std::string> apache_modules = {"mod_actions.so", "mod_cgi.so",
                                                           "mod_cgid.so", "mod_rewrite.so"})
      : TestInstall("varnoke-httpd-conf") {
    for (const auto& m : apache_modules) write_file(apache / "modules" / m, "");
    fs::create_directories(apache / "conf");
    add_php("8.2.36", "php8.2.36_libphp8.2.so");
  }
  // A version needs both parts: the `etc` folder that PHPIniDir will name, and the module file in
  // the data folder. The file name is passed separately because its form differs between versions.
  void add_php(const std::string& version, const std::string& module_file) {
    fs::create_directories(add_php_version(version) / "etc");
    write_file(php_modules / module_file, "");
  }
  // The table test passes only a document root, so its expected "Listen 8080" lines rest on the
  // default port here.
  HttpdConfInputs inputs(std::string document_root = "/home/dev/www", uint16_t port = 8080,
                         std::string php_version = "8.2.36") const {
    return {conf, apache, std::move(document_root), port, std::move(php_version), data};
  }
  // The file with the tree's folders written as placeholders.
  std::string conf_text() const {
    // Golden files and table texts cannot name the real folders, which belong to one test's
    // install; the placeholders make the result comparable from run to run.
    std::string text = read_file(conf);
    replace_all(text, apache.string(), "@APACHE@");
    replace_all(text, data.string(), "@DATA@");
    return text;
  }
};

void expect_golden(const std::string& actual, const std::string& golden_name) {
  // The variable only has to exist, even with an empty value. The golden file is then written
  // first and compared with itself, so such a run updates the expectation and does not test the
  // rewrite.
  if (std::getenv("VARNOKE_UPDATE_GOLDEN")) write_file(fixture(golden_name), actual);
  EXPECT_EQ(actual, read_file(fixture(golden_name))) << "golden file " << golden_name;
}

TEST(HttpdConfRewrite, StockFileOverThreeRuns) {
  Tree t;
  write_file(t.conf, read_file(fixture("stock.conf")));
  ASSERT_TRUE(patch_httpd_conf(t.inputs()).ok());
  expect_golden(t.conf_text(), "stock.run1.golden");

  // The answer is the text the file holds, written or not.
  auto answered = patch_httpd_conf(t.inputs());
  ASSERT_TRUE(answered.ok());
  const std::string second = t.conf_text();
  EXPECT_EQ(*answered, read_file(t.conf));
  expect_golden(second, "stock.run2.golden");
  // A later run must replace the blocks that an earlier run wrote; adding them again would give a
  // count of 2.
  EXPECT_EQ(count(second, std::string(apache::kPhpBlockBegin)), 1u);
  EXPECT_EQ(count(second, std::string(apache::kScriptSockLine)), 1u);
  // From the second run on the PHP block stands after the socket block.
  EXPECT_LT(second.find(apache::kScriptSockLine), second.find(apache::kPhpBlockBegin));

  // The text settles on the second run, not the first, because the PHP block still moves behind
  // the socket block there. Only a third run can show that nothing changes any more.
  answered = patch_httpd_conf(t.inputs());
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(t.conf_text(), second);
  EXPECT_EQ(*answered, read_file(t.conf));
}

// Carriage-return line ends hide lines from the "$"-anchored rules on the
// first run; the file is written back with line feeds, so the second run
// finds them.
TEST(HttpdConfRewrite, CarriageReturnFile) {
  Tree t;
  write_file(t.conf, read_file(fixture("crlf.conf")));
  ASSERT_TRUE(patch_httpd_conf(t.inputs()).ok());
  const std::string first = t.conf_text();
  expect_golden(first, "crlf.run1.golden");
  EXPECT_EQ(first.find('\r'), std::string::npos);
  // The commented line survives and an active one is added beside it. The line feed at the start
  // of the next search tells the two apart, as the commented line has a "#" in that place.
  EXPECT_NE(first.find("#LoadModule cgi_module modules/mod_cgi.so\n"), std::string::npos);
  EXPECT_NE(first.find("\nLoadModule cgi_module modules/mod_cgi.so\n"), std::string::npos);
  // The first run neither switches on nor appends the vhost include for this file.
  EXPECT_EQ(first.find("@DATA@/httpd-vhosts.conf"), std::string::npos);

  ASSERT_TRUE(patch_httpd_conf(t.inputs()).ok());
  expect_golden(t.conf_text(), "crlf.run2.golden");
}

struct RuleCase {
  const char* name;
  std::string input;
  // Empty stands for "/srv/www", which the test puts in before the call.
  std::string document_root;
  // Searched in the text with placeholders, so folders are written as @APACHE@ and @DATA@. A
  // fragment may span several lines and then also fixes their order and that nothing stands
  // between them.
  std::vector<std::string> present;  // texts the result holds
  // A leading line feed limits the check to active lines: "\nListen 443" would not match a
  // commented "#Listen 443".
  std::vector<std::string> absent;   // texts it does not hold
};

// Holds no state of its own; each case builds its Tree inside the test, so no file carries over to
// the next.
class HttpdConfRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(HttpdConfRules, Rewrite) {
  const RuleCase& c = GetParam();
  Tree t;
  write_file(t.conf, c.input);
  ASSERT_TRUE(
      patch_httpd_conf(t.inputs(c.document_root.empty() ? "/srv/www" : c.document_root)).ok());
  const std::string out = t.conf_text();
  for (const auto& p : c.present) EXPECT_NE(out.find(p), std::string::npos) << p << "\n" << out;
  for (const auto& a : c.absent) EXPECT_EQ(out.find(a), std::string::npos) << a << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpdConfRules,
    ::testing::Values(
        RuleCase{"TwoPortsBecomeOneListener",
                 "Listen 80\nListen 443\n",
                 "",
                 {"Listen 8080\n#Listen 8080\n"},
                 {"\nListen 443"}},
        RuleCase{"AddressKeptPortReplaced",
                 "Listen 127.0.0.1:80\n  Listen [::1]:80 http\nListen 10.0.0.1:8080\n",
                 "",
                 {"Listen 127.0.0.1:8080\n", "Listen [::1]:8080 http\n", "Listen 10.0.0.1:8080\n"},
                 {"8080.0.0.1", "#Listen"}},
        RuleCase{"SameAddressTwiceCommented",
                 "Listen 127.0.0.1:80\nListen 127.0.0.1:81\n#Listen 90\n",
                 "",
                 {"Listen 127.0.0.1:8080\n#Listen 127.0.0.1:8080\n#Listen 90\n"},
                 {}},
        RuleCase{"ServerRootWithoutDefine",
                 "ServerRoot \"c:/Apache24\"\n",
                 "",
                 {"ServerRoot \"@APACHE@\"\n"},
                 {"c:/Apache24"}},
        RuleCase{"DefineWinsOverServerRoot",
                 "Define SRVROOT c:/Apache24\nServerRoot \"${SRVROOT}\"\n",
                 "",
                 {"Define SRVROOT \"@APACHE@\"\n", "ServerRoot \"${SRVROOT}\"\n"},
                 {}},
        RuleCase{"NoDocumentRootAppendsOne",
                 "Listen 80\n",
                 "/Sites\\www",
                 {"\nDocumentRoot \"/Sites/www\"\n<Directory \"/Sites/www\">\n    Options "
                  "Indexes FollowSymLinks\n    AllowOverride All\n    Require all granted\n"
                  "</Directory>\n"},
                 {}},
        RuleCase{"DollarDigitWrittenLiterally",
                 "DocumentRoot /var/www\n<Directory /var/www>\n  Require all granted\n",
                 "/a$1b\\$2",
                 {"DocumentRoot \"/a$1b/$2\"\n<Directory \"/a$1b/$2\">\nRequire all granted"},
                 {"/var/www"}},
        RuleCase{"OnlyTheFirstDocumentRoot",
                 "DocumentRoot \"/a\"\n<Directory \"/b\">\n</Directory>\nDocumentRoot \"/c\"\n",
                 "",
                 {"DocumentRoot \"/srv/www\"\n<Directory \"/b\">", "DocumentRoot \"/c\"\n"},
                 {}},
        RuleCase{"LoadedModulesStay",
                 "LoadModule cgi_module /elsewhere/mod_cgi.so\n#LoadModule cgid_module "
                 "modules/mod_cgid.so\n",
                 "",
                 {"LoadModule cgi_module /elsewhere/mod_cgi.so\nLoadModule cgid_module "
                  "modules/mod_cgid.so\n",
                  "\nLoadModule actions_module modules/mod_actions.so\n",
                  "\nLoadModule rewrite_module modules/mod_rewrite.so\n"},
                 {"modules/mod_cgi.so"}},
        RuleCase{"VhostIncludeActivated",
                 "  # Include conf/extra/httpd-vhosts.conf\nInclude other.conf\n",
                 "",
                 {"Include \"@DATA@/httpd-vhosts.conf\"\nInclude other.conf\n"},
                 {"extra/httpd-vhosts", "BẬT VHOST"}},
        RuleCase{
            "VhostIncludeAppended",
            "Listen 80\n",
            "",
            {"\n# --- BẬT VHOST TỰ ĐỘNG TỪ VARNOKE ---\nInclude \"@DATA@/httpd-vhosts.conf\"\n"},
            {}},
        RuleCase{"LoaderLinesDroppedEverywhere",
                 "A\n# LoadModule php_module x\n  LoadFile \"y\"\nPHPIniDir z\nLoadModule "
                 "php5_module q\nB\n",
                 "",
                 {"A\nB\n"},
                 {" x\n", "\"y\"", "PHPIniDir z", " q\n"}}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

// Without the CGI module files nothing is added for them.
TEST(HttpdConfRewrite, MissingModuleFilesAddNothing) {
  // The empty list replaces the four default module files. The PHP module lies in the data folder
  // and is still there, so the rewrite succeeds.
  Tree t(std::vector<std::string>{});
  write_file(t.conf, "#LoadModule cgi_module modules/mod_cgi.so\n");
  ASSERT_TRUE(patch_httpd_conf(t.inputs()).ok());
  const std::string out = read_file(t.conf);
  EXPECT_EQ(out.find("LoadModule cgi_module modules/mod_cgi.so\n"),
            out.find("#LoadModule cgi_module") + 1);
  EXPECT_EQ(out.find("actions_module"), std::string::npos);
}

TEST(HttpdConfRewrite, PhpModuleByVersion) {
  struct Case {
    std::string version, module_file, expected_line;  // @MODULES@: the data folder's modules
  };
  // The major version picks the module's name in the directive: php_module for 8, php7_module for
  // 7 and php5_module for 5. The file name may carry a suffix after the version or, as with 8.3.0,
  // none.
  const std::vector<Case> cases{
      {"8.2.12", "php8.2.12_php8apache2_4.so",
       "LoadModule php_module \"@MODULES@/php8.2.12_php8apache2_4.so\""},
      {"7.4.33", "php7.4.33_php7apache2_4.so",
       "LoadModule php7_module \"@MODULES@/php7.4.33_php7apache2_4.so\""},
      {"5.6.40", "php5.6.40_php5apache2_4.so",
       "LoadModule php5_module \"@MODULES@/php5.6.40_php5apache2_4.so\""},
      {"8.3.0", "php8.3.0.so", "LoadModule php_module \"@MODULES@/php8.3.0.so\""},
      // The installer's own name for the version wins over a longer version
      // that merely contains it.
      {"8.2", "php8.2_libphp8.2.so", "LoadModule php_module \"@MODULES@/php8.2_libphp8.2.so\""},
  };
  for (const auto& c : cases) {
    Tree t;
    // Installed in every case as a rival: its file name php8.2.12_php8apache2_4.so also contains
    // "8.2", so a plain substring search for version 8.2 could pick the wrong module.
    t.add_php("8.2.12", "php8.2.12_php8apache2_4.so");
    if (c.version != "8.2.12") t.add_php(c.version, c.module_file);
    write_file(t.conf, "Listen 80\n");
    ASSERT_TRUE(patch_httpd_conf(t.inputs("/srv", 8080, c.version)).ok()) << c.version;
    // Joined into one text so that PHPIniDir has to follow directly after the LoadModule line and
    // name the `etc` folder of the same version.
    std::string expected =
        c.expected_line + "\nPHPIniDir \"" + (t.php_dir(c.version) / "etc").string() + "\"\n";
    replace_all(expected, "@MODULES@", t.php_modules.string());
    // Searches the raw file, because the expected text holds real paths and not the placeholders
    // of conf_text().
    EXPECT_NE(read_file(t.conf).find(expected), std::string::npos) << t.conf_text();
  }
}

// Every refusal leaves the file byte for byte as it was.
TEST(HttpdConfRewrite, RefusalsLeaveTheFileUntouched) {
  struct Case {
    std::string document_root, php_version, error;
  };
  // One message covers the characters that would break out of the quoted value: a quote ends it, a
  // line break starts a new directive, and "${" begins a variable that httpd expands.
  const std::string root_error =
      "DocumentRoot không hợp lệ: không được chứa dấu ngoặc kép (\"), ký tự xuống dòng (CR/LF), "
      "ký tự NUL hoặc \"${\".";
  // The root of 40000 letters is a single name, over both the 255 and the 4095 byte limit. The NUL
  // case passes its length, 8, since the literal alone would end after the six characters of
  // "/srv/a". An unknown, path-like or blank version fails in the module search, and its text
  // appears unchanged in the message.
  const std::vector<Case> cases{
      {"/srv/a\"b", "8.2.36", root_error},
      {"/srv/${HOME}", "8.2.36", root_error},
      {"srv/www", "8.2.36", "DocumentRoot không hợp lệ: phải là đường dẫn tuyệt đối."},
      {"/" + std::string(40000, 'w'), "8.2.36",
       "DocumentRoot không hợp lệ: dài quá giới hạn của hệ thống (4095 byte cho cả đường dẫn, "
       "255 byte cho một tên)."},
      {"/srv/a\nInclude /etc/evil", "8.2.36", root_error},
      {"/srv/a\rb", "8.2.36", root_error},
      {std::string("/srv/a\0b", 8), "8.2.36", root_error},
      {"/srv", "8.3.0",
       "Không tìm thấy module PHP. Đã thử tìm file 'php8.3.0.so' trong thư mục modules của "
       "Apache!"},
      {"/srv", "../8.2.36",
       "Không tìm thấy module PHP. Đã thử tìm file 'php../8.2.36.so' trong thư mục modules của "
       "Apache!"},
      {"/srv", "   ",
       "Không tìm thấy module PHP. Đã thử tìm file 'php   .so' trong thư mục modules của Apache!"},
  };
  // The CRLF line ends make the comparison stricter: a successful rewrite writes line feeds, so
  // even a save without any other change would show.
  const std::string original = "Listen 80\r\nDocumentRoot \"/old\"\r\n";
  for (const auto& c : cases) {
    Tree t;
    write_file(t.conf, original);
    auto status = patch_httpd_conf(t.inputs(c.document_root, 8080, c.php_version));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(read_file(t.conf), original);
  }
}

// An old root is matched as it stands, never pasted into a pattern: a root
// too long for a pattern (written by an earlier start) is still replaced.
TEST(HttpdConfRewrite, OldDocumentRootIsMatchedLiterally) {
  std::string old_root = "/";
  // Each folder name is full of characters with a meaning in a pattern. The 200 names and the long
  // tail make a root of 43091 characters.
  for (int i = 0; i < 200; ++i) old_root += "dir.(x)+[y]*" + std::to_string(i) + "/";
  old_root += std::string(40000, 'w');
  // The old file may hold the root with or without quotes; both forms must be found, and the new
  // root is quoted in either case.
  for (const std::string& quote : {std::string("\""), std::string()}) {
    Tree t;
    write_file(t.conf, "DocumentRoot " + quote + old_root + quote + "\n<Directory " + quote +
                           old_root + quote + ">\n    Require all granted\n</Directory>\n" +
                           "<Directory \"/dir.(x)+[y]*0\">\n</Directory>\n");
    auto status = patch_httpd_conf(t.inputs("/srv/www"));
    ASSERT_TRUE(status.ok()) << status.error();
    const std::string out = read_file(t.conf);
    EXPECT_EQ(out.find(old_root), std::string::npos);
    // The blanks before "Require" are gone: the rewrite drops the indent of the line after the
    // replaced Directory line, as the DollarDigitWrittenLiterally case shows too.
    EXPECT_NE(out.find("DocumentRoot \"/srv/www\"\n<Directory \"/srv/www\">\nRequire all granted"),
              std::string::npos);
    // This path is exactly the first folder of the old root, so a comparison that stops at a
    // common prefix would replace it by mistake.
    EXPECT_NE(out.find("<Directory \"/dir.(x)+[y]*0\">"), std::string::npos) << "another folder";
  }
}

// A failure of the regular-expression engine (here its match limit, reached
// on an Include line with a long run of blanks) stops the rewrite; it is
// never taken for "no match".
TEST(HttpdConfRewrite, AnEngineFailureStopsTheRewrite) {
  Tree t;
  const std::string original =
      "Listen 80\nInclude" + std::string(20000, ' ') + "x httpd-vhosts.conf y\n";
  write_file(t.conf, original);
  auto status = patch_httpd_conf(t.inputs());
  ASSERT_FALSE(status.ok());
  // Only the start is compared, since the rest of the message describes the engine's failure.
  EXPECT_EQ(status.error().rfind("Không thể sửa httpd.conf: ", 0), 0u) << status.error();
  // "Listen 80" would have become "Listen 8080" in a finished rewrite; the unchanged file shows
  // that no partly edited text is saved.
  EXPECT_EQ(read_file(t.conf), original);
}

TEST(HttpdConfRewrite, UnreadableFile) {
  Tree t;
  // The Tree makes the `conf` folder but no file, so the read fails with ENOENT (2) and not for a
  // missing folder.
  auto missing = patch_httpd_conf(t.inputs());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Không thể đọc httpd.conf: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(t.conf));

  // E9 followed by a line feed is not valid UTF-8. The rewrite stops at the read, and the bytes
  // must stay as they are, not be replaced by a substitute character.
  const std::string latin1 = "# caf\xe9\nListen 80\n";
  write_file(t.conf, latin1);
  auto invalid = patch_httpd_conf(t.inputs());
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "Không thể đọc httpd.conf: stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(t.conf), latin1);
}

TEST(HttpdConfRewrite, PathTexts) {
  EXPECT_EQ(base::slashed("\\\\?\\C:\\Apache24"), "C:/Apache24");
  EXPECT_EQ(base::slashed("C:\\a\\\\?\\b"), "C:/a//?/b");
  EXPECT_EQ(base::slashed("/srv/www"), "/srv/www");
}

}  // namespace
}  // namespace varnoke::test
