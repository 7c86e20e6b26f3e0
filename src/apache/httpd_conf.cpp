#include "apache/httpd_conf.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/version_name.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "vhosts/vhosts_conf.h"

namespace fs = std::filesystem;

namespace varnoke::apache {
namespace {

using base::escape_regex;
using base::Regex;
using base::RegexMatch;
using Replacement = base::Regex::Replacement;

// Apache's own modules that CGI handlers and rewrites need: file stem, id.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCgiModules{{
    {"mod_actions", "actions_module"},
    {"mod_cgi", "cgi_module"},
    {"mod_cgid", "cgid_module"},
    {"mod_rewrite", "rewrite_module"},
}};

// A failure of the regular-expression engine stops the rewrite with this
// text and the engine's own.
constexpr std::string_view kEngineFailed = "Không thể sửa httpd.conf: ";

Error engine_failed(const std::string& why) {
  return make_error(std::string(kEngineFailed) + why);
}

// The fixed expressions, compiled once per process.
struct Patterns {
  Regex listen = Regex::fixed(R"((?m)^[ \t]*Listen\s+(?:(\[[^\]\s]*\]|[^\s:\[\]"]+):)?\d+(?!\S))");
  Regex listen_line = Regex::fixed(R"((?m)^[ \t]*Listen[ \t]+(\S+).*$)");
  Regex document_root = Regex::fixed(R"re((?m)^[ \t]*DocumentRoot\s+"?([^"\n\r]+)"?)re");
  Regex vhost_alias =
      Regex::fixed(R"((?m)^([ \t]*)#[ \t]*(LoadModule[ \t]+vhost_alias_module[ \t]+.*)$)");
  Regex include =
      Regex::fixed(R"((?m)^([ \t]*)#?[ \t]*(Include[ \t]+.*httpd-vhosts\.conf[ \t]*)$)");
  Regex srvroot = Regex::fixed(R"re((?m)^[ \t]*Define\s+SRVROOT\s+"?[^"\n\r]+"?)re");
  Regex server_root = Regex::fixed(R"re((?m)^[ \t]*ServerRoot\s+"?[^"\n\r]+"?)re");
  Regex directory_opening = Regex::fixed(R"((?m)^[ \t]*<Directory\s+)");
  Regex pid_file = Regex::fixed(R"re((?m)^[ \t]*PidFile\s+"?([^"\n\r]+?)"?[ \t]*$)re");
  Regex old_block = Regex::fixed("(?s)\\n*" + escape_regex(kPhpBlockBegin) + ".*?" +
                                 escape_regex(kPhpBlockEnd) + "\\n*");
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Whether `regex` matches `text`; a failure of the engine is answered, never
// taken for "no match".
Result<bool> matches(const Regex& regex, std::string_view text) {
  auto found = regex.matches(text);
  if (!found) return engine_failed(found.error());
  return *found;
}

// Replaces in `text` (every match when `global`); a failure of the engine is
// answered, never taken for "no match".
Status replace(std::string& text, const Regex& regex, std::string_view with, Replacement kind,
               bool global) {
  auto replaced = regex.replace(text, with, kind, global);
  if (!replaced) return engine_failed(replaced.error());
  text = std::move(*replaced);
  return unit;
}

// Replaces every match when there is one, as `replace` does.
Status replace_if_matched(std::string& text, const Regex& regex, std::string_view with,
                          Replacement kind, bool* replaced = nullptr) {
  auto found = matches(regex, text);
  if (!found) return found.take_error();
  if (replaced != nullptr) *replaced = *found;
  if (!*found) return unit;
  return replace(text, regex, with, kind, true);
}

// Every match of `regex` in `text` replaced by what `make` answers for it.
Status replace_each(std::string& text, const Regex& regex,
                    const std::function<std::string(const RegexMatch&)>& make) {
  const auto found = regex.search_all(text);
  if (!found) return engine_failed(found.error());
  if (found->empty()) return unit;
  std::string out;
  size_t copied = 0;
  for (const RegexMatch& match : *found) {
    out.append(text, copied, match.whole.begin - copied);
    out.append(make(match));
    copied = match.whole.end;
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return unit;
}

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out.append(text).push_back('"');
  return out;
}

// Step 6: every Listen line gets the chosen port. A line that names an
// address ("Listen 127.0.0.1:80", "Listen [::1]:80") keeps it; only the port
// changes. Then a later line that would open the same listener as an earlier
// one is commented out, since Apache refuses duplicate listeners.
Status rewrite_listen(std::string& text, uint16_t port) {
  const std::string port_text = std::to_string(port);
  const std::string before = text;
  if (auto done = replace_each(text, patterns().listen,
                               [&](const RegexMatch& m) {
                                 std::string line = "Listen ";
                                 if (m.groups.size() > 1 && m.groups[1]) {
                                   line.append(m.group(before, 1)).push_back(':');
                                 }
                                 return line.append(port_text);
                               });
      !done) {
    return done;
  }
  const std::string rewritten = text;
  std::set<std::string, std::less<>> seen;
  return replace_each(text, patterns().listen_line, [&](const RegexMatch& m) {
    const bool repeated = !seen.emplace(m.group(rewritten, 1)).second;
    return (repeated ? std::string("#") : std::string()).append(m.group(rewritten, 0));
  });
}

// The end of a Directory opening line for `old_root` that starts at `at`
// (right after "<Directory" and its white space): an optional double quote,
// the old root taken literally, an optional double quote and ">", then the
// white space that follows. Nothing when the line names another folder.
std::optional<size_t> directory_line_end(std::string_view text, size_t at,
                                         std::string_view old_root) {
  if (at < text.size() && text[at] == '"') ++at;
  if (text.substr(at, old_root.size()) != old_root) return std::nullopt;
  at += old_root.size();
  if (at < text.size() && text[at] == '"') ++at;
  if (at >= text.size() || text[at] != '>') return std::nullopt;
  ++at;
  static const Regex white_space = Regex::fixed("\\G\\s*");
  auto blank = white_space.search(text, at);
  if (blank && *blank) at = (*blank)->whole.end;
  return at;
}

// Step 8: the first DocumentRoot line of the file as read, and the Directory
// section that names the same folder.
Status rewrite_document_root(const std::string& original, std::string& text,
                             const std::string& root_text) {
  const Regex& document_root = patterns().document_root;
  auto search = document_root.search(original);
  if (!search) return engine_failed(search.error());
  const std::optional<RegexMatch>& found = *search;
  if (!found) {
    text += "\nDocumentRoot " + in_quotes(root_text) + "\n<Directory " + in_quotes(root_text) +
            ">\n    Options Indexes FollowSymLinks\n    AllowOverride All\n    Require all "
            "granted\n</Directory>\n";
    return unit;
  }
  const std::string old_root(found->group(original, 1));
  if (auto done = replace(text, document_root, "DocumentRoot " + in_quotes(root_text),
                          Replacement::Literal, false);
      !done) {
    return done;
  }
  // The old root is matched as it stands, never as a pattern: a long or odd
  // folder name can neither fail nor change the search.
  auto openings = patterns().directory_opening.search_all(text);
  if (!openings) return engine_failed(openings.error());
  for (const RegexMatch& opening : *openings) {
    if (auto end = directory_line_end(text, opening.whole.end, old_root)) {
      text.replace(opening.whole.begin, *end - opening.whole.begin,
                   "<Directory " + in_quotes(root_text) + ">\n");
      break;
    }
  }
  return unit;
}

// Step 10: drops the PHP loader lines and leaves line-feed line ends only,
// with no line feed after the last line.
std::string drop_loader_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view line : base::split_lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!php_loader_line_filter(line)) continue;
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

std::string php_block(std::string_view module_id, const fs::path& module_file,
                      const fs::path& php_dir) {
  std::string block = "\n";
  block.append(kPhpBlockBegin).push_back('\n');
  // The Windows build preloads PHP's own DLLs here (LoadFile); Debian's PHP
  // module links the libraries it needs, so there is nothing to preload.
  block.append("LoadModule ").append(module_id).append(" ");
  block.append(in_quotes(base::slashed_path(module_file))).push_back('\n');
  block.append("PHPIniDir ").append(in_quotes(base::slashed_path(php_dir / "etc")));
  block.append(
      "\n\n<FilesMatch \"\\.php$\">\n    SetHandler application/x-httpd-php\n"
      "</FilesMatch>\n<IfModule dir_module>\n    DirectoryIndex index.php index.html\n"
      "</IfModule>\n");
  block.append(kPhpBlockEnd).push_back('\n');
  return block;
}

std::string socket_block() {
  std::string block = "\n";
  block.append(kSocketBlockMarker).append("\n<IfModule cgid_module>\n    ");
  block.append(kScriptSockLine).append("\n</IfModule>\n# ");
  block.append(47, '-').push_back('\n');
  return block;
}

}  // namespace

Status ensure_apache_module(std::string& config, const fs::path& module_dir,
                            std::string_view module_file, std::string_view module_id) {
  if (!base::exists(module_dir / module_file)) return unit;
  const std::string id = escape_regex(module_id);
  auto loaded = Regex::compile("(?m)^[ \\t]*LoadModule[ \\t]+" + id + "[ \\t]+");
  if (!loaded) return engine_failed(loaded.error());
  auto is_loaded = matches(*loaded, config);
  if (!is_loaded) return is_loaded.take_error();
  if (*is_loaded) return unit;
  auto commented = Regex::compile("(?m)^([ \\t]*)#[ \\t]*(LoadModule[ \\t]+" + id + "[ \\t]+.*" +
                                  escape_regex(module_file) + ")$");
  if (!commented) return engine_failed(commented.error());
  bool uncommented = false;
  if (auto done = replace_if_matched(config, *commented, "${1}${2}", Replacement::GroupReferences,
                                     &uncommented);
      !done || uncommented) {
    return done;
  }
  config.append("\nLoadModule ").append(module_id).append(" modules/");
  config.append(module_file).push_back('\n');
  return unit;
}

std::optional<fs::path> pid_file_path(std::string_view config, const fs::path& apache_dir) {
  std::string file = "logs/httpd.pid";
  // The last PidFile line counts, as it does for Apache.
  for (const RegexMatch& m : patterns().pid_file.find_all(config)) file = m.group(config, 1);
  if (file.find("${") != std::string::npos) return std::nullopt;  // a variable of Apache's
  const fs::path path(file);
  return path.is_absolute() ? path : apache_dir / path;
}

bool php_loader_line_filter(std::string_view line) {
  for (std::string_view owned : {"LoadModule php5_module", "LoadModule php7_module",
                                 "LoadModule php_module", "LoadFile", "PHPIniDir"}) {
    if (line.find(owned) != std::string_view::npos) return false;
  }
  return true;
}

std::string php_module_id(std::string_view php_version) {
  if (php_version.rfind("5.", 0) == 0) return "php5_module";
  if (php_version.rfind("7.", 0) == 0) return "php7_module";
  return "php_module";
}

Result<fs::path> find_php_module(const fs::path& module_dir, std::string_view php_version) {
  const std::string suffix = platform::kPhpApacheModuleSuffix;
  const std::string exact = "php" + std::string(php_version) + suffix;
  Error missing{"Không tìm thấy module PHP. Đã thử tìm file '" + exact +
                "' trong thư mục modules của Apache!"};
  if (!base::is_plain_version_name(php_version)) return missing;
  if (base::exists(module_dir / exact)) return module_dir / exact;

  std::vector<std::string> names;  // in listing order
  std::error_code ec;
  fs::directory_iterator it(module_dir, ec);
  if (ec) return missing;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  const std::string version = base::lower_ascii(php_version);
  // The installer names a module "php{version}_{file}"; such a name wins
  // over one that merely contains the version ("8.2" inside "8.2.12").
  const std::string own_prefix = "php" + version + "_";
  for (const auto& name : names) {
    std::string lower = base::lower_ascii(name);
    if (lower.rfind(own_prefix, 0) == 0 && lower.ends_with(suffix)) return module_dir / name;
  }
  for (const auto& name : names) {
    std::string lower = base::lower_ascii(name);
    if (lower.find("php") != std::string::npos && lower.find(version) != std::string::npos &&
        lower.ends_with(suffix)) {
      return module_dir / name;
    }
  }
  return missing;
}

Result<std::string> patch_httpd_conf(const HttpdConfInputs& in) {
  auto read = base::read_utf8_text(in.config_path);
  if (!read) return make_error("Không thể đọc httpd.conf: " + read.error());
  const std::string& original = *read;
  std::string text = original;

  if (auto problem = vhosts::folder_path_problem(in.document_root)) {
    return make_error("DocumentRoot không hợp lệ: " + *problem);
  }
  const std::string root_text = base::slashed(in.document_root);
  const std::string server_root_text = base::slashed_path(in.apache_dir);
  const fs::path apache_modules = in.apache_dir / "modules";
  const std::string vhosts_text = base::slashed_path(in.data_dir / vhosts::kVhostsConfFileName);
  const fs::path php_dir = platform::layout::php_version_dir(in.data_dir, in.php_version);
  const fs::path php_modules = platform::layout::apache_modules_dir(in.data_dir);

  // 3. CGI, actions and rewrite modules.
  for (const auto& [stem, id] : kCgiModules) {
    const std::string file = std::string(stem) + platform::kSharedLibrarySuffix;
    if (auto ensured = ensure_apache_module(text, apache_modules, file, id); !ensured) {
      return ensured.take_error();
    }
  }

  // 4. The virtual-host module is only uncommented, never added.
  const Patterns& p = patterns();
  if (auto done = replace_if_matched(text, p.vhost_alias, "${1}${2}", Replacement::GroupReferences);
      !done) {
    return done.take_error();
  }

  // 5. The include of the generated virtual-host file.
  bool included = false;
  if (auto done = replace_if_matched(text, p.include, "Include " + in_quotes(vhosts_text),
                                     Replacement::Literal, &included);
      !done) {
    return done.take_error();
  }
  if (!included && text.find(vhosts::kVhostsConfFileName) == std::string::npos) {
    text.append("\n").append(kVhostIncludeMarker).append("\nInclude ");
    text.append(in_quotes(vhosts_text)).push_back('\n');
  }

  // 6. Port.
  if (auto done = rewrite_listen(text, in.port); !done) return done.take_error();

  // 7. Server root.
  bool defined = false;
  if (auto done =
          replace_if_matched(text, p.srvroot, "Define SRVROOT " + in_quotes(server_root_text),
                             Replacement::Literal, &defined);
      !done) {
    return done.take_error();
  }
  if (!defined) {
    if (auto done = replace_if_matched(
            text, p.server_root, "ServerRoot " + in_quotes(server_root_text), Replacement::Literal);
        !done) {
      return done.take_error();
    }
  }

  // 8. Document root.
  if (auto root = rewrite_document_root(original, text, root_text); !root) return root.take_error();

  // 9. The PHP module of the chosen version.
  auto module_file = find_php_module(php_modules, in.php_version);
  if (!module_file) return module_file.take_error();

  // 10. Old loader lines anywhere in the file; line-feed line ends.
  text = drop_loader_lines(text);

  // 11-12. The PHP block, renewed at the end of the file.
  if (auto done = replace(text, p.old_block, "\n\n", Replacement::Literal, true); !done) {
    return done.take_error();
  }
  // Exactly one empty line before the block, so that a run over its own
  // output changes nothing.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text += '\n';
  text += php_block(php_module_id(in.php_version), *module_file, php_dir);

  // 13. The CGI socket block, once.
  if (text.find(kScriptSockLine) == std::string::npos) text += socket_block();

  // 14. One write at the end (none when nothing changed).
  if (text == original) return text;
  if (auto written = base::write_file_atomic(in.config_path, text); !written) {
    return make_error("Không thể lưu httpd.conf: " + written.error());
  }
  return text;
}

}  // namespace varnoke::apache
