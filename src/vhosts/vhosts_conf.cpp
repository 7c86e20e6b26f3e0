/*
 * Turns the list of sites into the text of an Apache configuration and decides beforehand which
 * records may go into it. check_vhost_input runs each record through record_problem, then either
 * stops at a fault or collects the indexes of old records to leave out, which skipped_notice puts
 * into words. render_vhosts_conf checks and escapes nothing, so its caller has to run the check
 * first and take out the indexes it answered. Nothing is kept between calls, and the only disk
 * access here is find_cgi's look for php-cgi.
 */
#include "vhosts/vhosts_conf.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "vhosts/hosts_block.h"

namespace fs = std::filesystem;

namespace varnoke::vhosts {
namespace {

// Apache form that also drops every verbatim prefix ("//?/").
std::string with_slashes_no_verbatim(std::string text) {
  text = base::forward_slashes(text);
  // The search starts again from the front after each removal, so a prefix formed by joining the
  // two sides goes too: "////?/?/x" becomes "//?/x", then "x".
  for (size_t at; (at = text.find("//?/")) != std::string::npos;) text.erase(at, 4);
  return text;
}

// Different versions can share a key: "8.1.10" and "8.11.0" both give "8110". The names built from
// it stand inside one <VirtualHost> block, so two such sites do not meet.
std::string version_key(const std::string& version) {
  std::string key;
  for (char c : version) {
    if (c != '.') key.push_back(c);
  }
  return key;
}

// A version that names exactly one folder inside the PHP root and can stand
// between double quotes in the generated file.
bool is_plain_folder_name(std::string_view name) {
  // A double quote would end the quoted path early in the SetEnv, ScriptAlias and Directory lines.
  return base::is_plain_version_name(name) && name.find('"') == std::string_view::npos;
}

// Names a record in an error: its position, and its host name when that is
// safe and short enough to show.
std::string record_label(size_t index, const Vhost& vhost) {
  std::string label = "vhost thứ " + std::to_string(index + 1);
  bool printable = !vhost.hostname.empty() && vhost.hostname.size() <= 253;
  // Read as unsigned, because a UTF-8 byte such as 0xC3 is negative in a signed char and would
  // pass for a control character.
  for (unsigned char c : vhost.hostname) {
    if (c < 0x20 || c == 0x7F) printable = false;
  }
  if (printable) label += " (" + vhost.hostname + ")";
  return label;
}

// What the site PHP block needs of one version's folder.
struct CgiPlace {
  std::string ini_dir_text;  // <version>/etc
  std::string folder_text;   // folder holding php-cgi
  std::string program;       // php-cgi's file name
};

// A site folder's rules and the end of its virtual host.
void append_site_folder_end(std::string& out, const std::string& folder) {
  // The caller has opened the <VirtualHost> tag, and this closes it, so it has to be the last
  // thing appended for a site.
  out += "    <Directory \"" + folder + "\">\n";
  out += "        Options Indexes FollowSymLinks\n";
  out += "        AllowOverride All\n";
  out += "        Require all granted\n";
  out += "    </Directory>\n";
  out += "</VirtualHost>\n\n";
}

CgiPlace find_cgi(const fs::path& php_dir) {
  const std::string program = platform::kPhpCgiProgram;
  fs::path cgi = php_dir / "bin" / program;
  std::error_code ec;
  // The fallback is not looked up itself: a version with no php-cgi in either place still gets
  // paths, and rendering goes on. An error from the lookup counts as "not there" instead of
  // throwing.
  if (!fs::exists(cgi, ec)) cgi = php_dir / program;
  return CgiPlace{with_slashes_no_verbatim((php_dir / "etc").string()),
                  with_slashes_no_verbatim(cgi.parent_path().string()), program};
}

}  // namespace

// A true answer also means php_version holds a value, which the callers rely on when they
// dereference it.
bool is_pinned(const Vhost& vhost) {
  return vhost.php_version && !base::trim_white_space(*vhost.php_version).empty();
}

fs::path php_version_dir(const fs::path& data_dir, const std::string& version) {
  return platform::layout::php_version_dir(data_dir, version);
}

std::optional<std::string> folder_path_problem(std::string_view path) {
  // The length 4 is needed because the set contains NUL: built from the bare literal, the view
  // would end before it and NUL would not be looked for.
  if (path.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string_view::npos ||
      path.find("${") != std::string_view::npos) {
    return std::string(
        "không được chứa dấu ngoặc kép (\"), ký tự xuống dòng (CR/LF), ký tự NUL hoặc \"${\".");
  }
  if (!platform::is_absolute_path(path)) {
    return std::string("phải là đường dẫn tuyệt đối.");
  }
  size_t longest_name = 0;
  // Measures each name between slashes in bytes, not letters: "/srv/shop" gives 0, 3 and 4, so 4
  // is kept. A path ending in a slash adds one empty name, and a length equal to the limit still
  // passes.
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    longest_name = std::max(longest_name, end - at);
    at = end + 1;
  }
  if (path.size() > platform::max_path_length() || longest_name > platform::max_name_length()) {
    return "dài quá giới hạn của hệ thống (" + std::to_string(platform::max_path_length()) +
           " byte cho cả đường dẫn, " + std::to_string(platform::max_name_length()) +
           " byte cho một tên).";
  }
  return std::nullopt;
}

namespace {

// Why one record cannot be written out, in Vietnamese; nothing when it can.
std::optional<std::string> record_problem(size_t index, const Vhost& vhost) {
  if (!is_host_name(vhost.hostname)) {
    return "Tên miền của " + record_label(index, vhost) + " không hợp lệ: " + kHostNameRule;
  }
  if (auto problem = folder_path_problem(vhost.path)) {
    return "Đường dẫn của " + record_label(index, vhost) + " không hợp lệ: " + *problem;
  }
  // A blank version is not a fault, since the site then counts as unpinned and nothing of the
  // version is written.
  if (is_pinned(vhost) && !is_plain_folder_name(*vhost.php_version)) {
    return "Phiên bản PHP của " + record_label(index, vhost) +
           " không hợp lệ: phải là tên thư mục của một phiên bản PHP đã cài, không chứa \"/\", "
           "\"\\\", \":\", dấu ngoặc kép hay ký tự xuống dòng.";
  }
  return std::nullopt;
}

// The same site as one the stored list holds: what it is served as matches.
bool is_stored(const Vhost& vhost, const std::vector<Vhost>& stored) {
  // The active flag is left out of the comparison, so switching an old record on or off does not
  // make it a new one. A missing version and a blank one do differ here, though neither pins the
  // site.
  return std::any_of(stored.begin(), stored.end(), [&](const Vhost& old) {
    return old.hostname == vhost.hostname && old.path == vhost.path &&
           old.php_version == vhost.php_version;
  });
}

}  // namespace

Result<std::vector<size_t>> check_vhost_input(const std::vector<Vhost>& vhosts,
                                              const std::string& document_root,
                                              const std::vector<Vhost>& stored) {
  // The document root has no exemption for stored values: a fault in it refuses the whole save.
  if (auto problem = folder_path_problem(document_root)) {
    return make_error("Thư mục gốc (documentRoot) không hợp lệ: " + *problem);
  }
  std::vector<size_t> skipped;
  for (size_t i = 0; i < vhosts.size(); ++i) {
    auto problem = record_problem(i, vhosts[i]);
    if (!problem) continue;
    // If the second record is faulty but stored unchanged, index 1 is answered; once its path is
    // edited to another faulty one, it no longer matches and the save is refused. Inactive records
    // are checked as well.
    if (!is_stored(vhosts[i], stored)) return make_error(std::move(*problem));
    skipped.push_back(i);
  }
  return skipped;
}

std::string skipped_notice(const std::vector<Vhost>& vhosts, const std::vector<size_t>& skipped) {
  std::string notice = "Bỏ qua " + std::to_string(skipped.size()) +
                       " vhost đã lưu từ trước mà nay không hợp lệ (vẫn giữ trong danh sách, "
                       "nhưng không ghi vào cấu hình Apache và file hosts): ";
  // The indexes have to come from a check of this same list, as they are used without a range
  // check.
  for (size_t k = 0; k < skipped.size(); ++k) {
    if (k > 0) notice += ", ";
    notice += record_label(skipped[k], vhosts[skipped[k]]);
  }
  return notice + ". Hãy sửa hoặc xoá chúng.";
}

std::string render_vhosts_conf(const std::vector<Vhost>& vhosts, uint16_t port,
                               const std::string& document_root, const fs::path& data_dir) {
  const std::string port_text = std::to_string(port);
  const std::string root = base::forward_slashes(document_root);
  // One buffer of about the final size: long lists then grow it rarely.
  const size_t data_dir_size = data_dir.native().size();
  // The root is counted twice because it is written as DocumentRoot and again as Directory; the
  // same holds for each site's path below. A wrong estimate costs only a reallocation.
  size_t size = 512 + 2 * root.size();
  for (const Vhost& vhost : vhosts) {
    if (!vhost.active) continue;
    size += 320 + vhost.hostname.size() + 2 * vhost.path.size();
    if (is_pinned(vhost)) size += 640 + 4 * (data_dir_size + vhost.php_version->size());
  }
  std::string out;
  out.reserve(size);
  out += kVhostsConfHead;
  out += "\n\n";
  // Apache answers a request whose host name matches no site with the first virtual host of that
  // port, so localhost has to stay ahead of the list.
  out += "<VirtualHost *:" + port_text + ">\n";
  out += "    DocumentRoot \"" + root + "\"\n";
  out += "    ServerName localhost\n";
  append_site_folder_end(out, root);

  std::unordered_map<std::string, CgiPlace> places;  // by version, looked up once per call
  for (const Vhost& vhost : vhosts) {
    if (!vhost.active) continue;
    const std::string site = base::forward_slashes(vhost.path);
    out += "<VirtualHost *:" + port_text + ">\n";
    out += "    ServerName " + vhost.hostname + "\n";
    out += "    DocumentRoot \"" + site + "\"\n";
    if (is_pinned(vhost)) {
      const std::string& version = *vhost.php_version;
      auto found = places.find(version);
      if (found == places.end()) {
        found = places.emplace(version, find_cgi(php_version_dir(data_dir, version))).first;
      }
      const CgiPlace& cgi = found->second;
      const std::string key = version_key(version);
      // Three directives form a chain. For version "8.2.10", SetHandler gives .php files to
      // "application/x-httpd-php-cgi-8210", Action sends that handler to the URL under
      // "/php-cgi-dir-8210/", and ScriptAlias maps that URL to php-cgi on disk. Handler and alias
      // must be spelled alike in each place, or PHP files no longer reach the program.
      const std::string handler = "application/x-httpd-php-cgi-" + key;
      const std::string alias = "/php-cgi-dir-" + key + "/";
      out += "\n";
      out += "    # --- ÉP CHẠY PHP CGI RIÊNG ---\n";
      // PHPRC tells PHP which folder to search for php.ini, so each pinned version reads its own
      // settings.
      out += "    SetEnv PHPRC \"" + cgi.ini_dir_text + "\"\n";
      out += std::string("    ") + platform::kCgiEnvironmentLine + "\n";
      out += "    <FilesMatch \"\\.php$\">\n";
      out += "        SetHandler " + handler + "\n";
      out += "    </FilesMatch>\n";
      // Only the CGI program is reachable under the alias, never the rest of
      // the version's folder (its command-line php would run a request body).
      out += "    ScriptAlias " + alias + cgi.program + " \"" + cgi.folder_text + "/" +
             cgi.program + "\"\n";
      out += "    Action " + handler + " \"" + alias + cgi.program + "\"\n";
      // The site's Directory rules cover only the site's folder, so the one holding php-cgi needs
      // a grant of its own.
      out += "    <Directory \"" + cgi.folder_text + "\">\n";
      out += "        Options ExecCGI FollowSymLinks\n";
      out += "        Require all granted\n";
      out += "    </Directory>\n";
      out += "    # -----------------------------\n";
      out += "\n";
    }
    append_site_folder_end(out, site);
  }
  return out;
}

}  // namespace varnoke::vhosts
