#include "php/php_ini.h"

#include <algorithm>
#include <unordered_map>

#include "base/regex.h"
#include "base/result.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/constants.h"

namespace varnoke::php::php_ini {
namespace {

using base::Regex;
using base::RegexMatch;

// White space within one line: any white space except the line feed.
constexpr std::string_view kSpace = "[^\\S\\n]*";

std::string_view strip_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// A setting value as php.ini writes it, reduced to the value itself.
std::string clean_value(std::string_view raw) {
  std::string_view v = base::trim_white_space(raw);
  v = strip_char(v, '"');
  v = strip_char(v, '\'');
  v = v.substr(0, v.find(';'));
  return std::string(base::trim_white_space(v));
}

Result<Regex> setting_regex(std::string_view prefix, std::string_view key, std::string_view rest) {
  std::string pattern = "(?m)^";
  pattern += kSpace;
  pattern += prefix;
  pattern += kSpace;
  pattern += base::escape_regex(key);
  pattern += kSpace;
  pattern += "=";
  pattern += rest;
  return Regex::compile(pattern);
}

// Extension lines: optional white space, at most one ";", the keyword, "=",
// and the value token (up to white space, ";" or the end of the line).
// Group 1 is the keyword, group 2 the token.
const Regex& any_extension_line() {
  static const Regex regex = Regex::fixed(
      "(?mi)^[^\\S\\n]*;?[^\\S\\n]*(extension|zend_extension)[^\\S\\n]*=[^\\S\\n]*([^\\s;]*)");
  return regex;
}

// Adds `line` under every "[PHP]" section line, or at the end of a text that
// has none (after a line feed, so it starts a line of its own).
void add_line(std::string& text, const std::string& line) {
  constexpr std::string_view kSection = "[PHP]";
  if (text.find(kSection) == std::string::npos) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line;
    text += '\n';
    return;
  }
  std::string out;
  const std::string replacement = std::string(kSection) + "\n" + line;
  size_t from = 0;
  for (size_t at; (at = text.find(kSection, from)) != std::string::npos;
       from = at + kSection.size()) {
    out.append(text, from, at - from);
    out += replacement;
  }
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

Result<std::optional<FoundSetting>> read_setting(std::string_view text, std::string_view key) {
  const std::string value_rest = std::string(kSpace) + "(.*)$";
  // PHP applies the last active line of a key, so that is its value; the
  // value written by write_settings (on the last setting line) reads back.
  auto active = setting_regex("", key, value_rest);
  if (!active) return Error{active.error()};
  if (auto lines = active->find_all(text); !lines.empty()) {
    return std::optional<FoundSetting>(
        FoundSetting{clean_value(lines.back().group(text, 1)), true});
  }
  auto commented = setting_regex(";", key, value_rest);
  if (!commented) return Error{commented.error()};
  if (auto m = commented->find(text)) {
    return std::optional<FoundSetting>(FoundSetting{clean_value(m->group(text, 1)), false});
  }
  return std::optional<FoundSetting>();
}

bool is_setting_key(std::string_view key) {
  return !key.empty() &&
         key.find_first_of(std::string_view("\r\n\0=;", 5)) == std::string_view::npos &&
         base::trim_white_space(key).size() == key.size();
}

bool is_setting_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0\"", 4)) == std::string_view::npos;
}

Result<std::vector<SettingWrite>> write_settings(
    std::string& text, const std::vector<std::pair<std::string, std::string>>& settings) {
  for (const auto& [key, value] : settings) {
    if (!is_setting_key(key)) return make_error("invalid setting key");
    if (!is_setting_value(value)) return make_error("invalid value of " + key);
  }
  // The lines (a last line without a line feed counts), and for every key the
  // last line that sets it. A setting line is: white space, at most one ";",
  // white space, the key, white space, "=" and anything; a valid key holds no
  // "=", so the text before a line's first "=" names the one key it sets.
  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  std::unordered_map<std::string_view, size_t> last_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = base::trim_white_space(line.substr(0, equals));
    if (!name.empty() && name.front() == ';') name = base::trim_white_space(name.substr(1));
    if (!name.empty()) last_line[name] = i;
  }

  std::vector<SettingWrite> done;
  std::vector<std::pair<size_t, std::string>> replaced;
  std::vector<std::string> added;  // the new lines, in the order of their keys
  for (const auto& [key, value] : settings) {
    std::string line = key + " = \"" + value + "\"";
    if (auto found = last_line.find(key); found != last_line.end()) {
      replaced.emplace_back(found->second, std::move(line));
      done.push_back(SettingWrite::Replaced);
    } else {
      added.push_back(std::move(line));
      done.push_back(SettingWrite::Added);
    }
  }
  // The keys point into `lines`: replace only now.
  for (auto& [index, line] : replaced) lines[index] = std::move(line);
  std::string out;
  out.reserve(text.size() + added.size() + 64);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (!added.empty()) {
    // Each new line goes on top of the ones added before it.
    std::string block;
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
      if (!block.empty()) block += '\n';
      block += *it;
    }
    add_line(out, block);
  }
  text = std::move(out);
  return done;
}

std::optional<std::string> file_stem(std::string_view path_text) {
  // The last component, ignoring trailing separators and "." components.
  std::string_view rest = path_text;
  std::string_view name;
  while (true) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    size_t slash = rest.rfind('/');
    name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // A "." counts only as the first component, and then names no file.
    if (name == "." && slash != std::string_view::npos) {
      rest = rest.substr(0, slash);
      continue;
    }
    break;
  }
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string extension_name(std::string_view file_or_value) {
  std::string name = file_stem(file_or_value).value_or(std::string(file_or_value));
  if (name.starts_with("php_")) name.erase(0, 4);
  return name;
}

std::vector<IniExtension> scan_extension_lines(std::string_view text,
                                               const std::vector<std::string>& known) {
  static const Regex regex = Regex::fixed(
      "(?i)(?m)^[ \\t]*;?[ \\t]*(extension|zend_extension)[ \\t]*=[ \\t]*([^\\s;\\r\\n]+)");
  std::vector<std::string> seen;
  seen.reserve(known.size());
  for (const auto& name : known) seen.push_back(base::lower_ascii(name));
  std::vector<IniExtension> found;
  for (const auto& m : regex.find_all(text)) {
    std::string_view value = base::trim_white_space(m.group(text, 2));
    value = strip_char(value, '"');
    value = strip_char(value, '\'');
    std::string name = extension_name(value);
    bool enabled = !base::trim_white_space(m.group(text, 0)).starts_with(";");
    std::string lower = base::lower_ascii(name);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    if (name.empty() || name == "modulename") continue;
    seen.push_back(std::move(lower));
    found.push_back(IniExtension{std::move(name), enabled});
  }
  return found;
}

bool loads_extension_file(std::string_view text, std::string_view name, std::string_view stem) {
  static const Regex active =
      Regex::fixed("(?m)^[^\\S\\n]*(?:extension|zend_extension)[^\\S\\n]*=[^\\S\\n]*([^\\s;]*)");
  const std::string suffix = platform::kSharedLibrarySuffix;
  for (const auto& m : active.find_all(text)) {
    std::string_view token = strip_char(m.group(text, 1), '"');
    for (std::string_view base : {name, stem}) {
      if (token == base || token == std::string(base) + suffix) return true;
    }
  }
  return false;
}

Result<ExtensionToggle> toggle_extension(std::string& text, std::string_view name, bool enabled) {
  // A value names the extension when, without surrounding double quotes, it
  // is the name, optionally after "php_" and before the library suffix, in
  // any letter case.
  auto names_it = Regex::compile("(?i)\\A(?:php_)?" + base::escape_regex(name) + "(?:" +
                                 base::escape_regex(platform::kSharedLibrarySuffix) + ")?\\z");
  if (!names_it) return Error{names_it.error()};
  std::vector<RegexMatch> lines;
  for (auto& m : any_extension_line().find_all(text)) {
    if (names_it->is_match(strip_char(m.group(text, 2), '"'))) lines.push_back(std::move(m));
  }

  if (!lines.empty()) {
    std::string out;
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const RegexMatch& m = lines[i];
      out.append(text, from, m.whole.begin - from);
      // Every line is commented, except the first one when switching on.
      if (!(enabled && i == 0)) out += ';';
      out += m.group(text, 1);
      out += '=';
      out += name;
      from = m.whole.end;
    }
    out.append(text, from);
    text = std::move(out);
    return ExtensionToggle::Rewritten;
  }
  if (!enabled) return ExtensionToggle::Unchanged;

  const std::string lower = base::lower_ascii(name);
  const bool zend =
      lower.find("opcache") != std::string::npos || lower.find("xdebug") != std::string::npos;
  add_line(text, (zend ? "zend_extension=" : "extension=") + std::string(name));
  return ExtensionToggle::Added;
}

}  // namespace varnoke::php::php_ini
