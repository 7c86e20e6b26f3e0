#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

// The rules by which the program reads and edits a PHP version's php.ini:
// setting lines ("key = value", possibly commented with one ";") and
// extension lines ("extension=…" / "zend_extension=…"). Lines end at line
// feeds; a carriage return belongs to its line. Everything here works on the
// text only; reading and writing the file is the caller's job.
namespace varnoke::php::php_ini {

// A setting as php.ini holds it.
struct FoundSetting {
  std::string value;  // cleaned: no surrounding white space or quotes, no ";" comment
  bool active = false;
};

// The last active line of `key` (the one PHP applies), or else its first
// commented line.
Result<std::optional<FoundSetting>> read_setting(std::string_view text, std::string_view key);

// What writing a setting did to the text.
enum class SettingWrite { Replaced, Added };

// Whether `key` can name a setting line: not empty, without a line break, "="
// or ";", and without white space at either end.
bool is_setting_key(std::string_view key);

// Whether `value` can stand between the double quotes of a setting line: no
// line break, NUL or double quote (which would end the value early and let
// PHP read what follows as further lines of its own).
bool is_setting_value(std::string_view value);

// Sets each key to its value, in the given order: the last setting line of
// the key (active or commented, "key = value" or ";key = value") becomes
// `key = "value"`; the keys without any line are added under every "[PHP]",
// each new one above the ones added before it, or at the end when there is
// no "[PHP]". One pass over the text, however many keys. Keys and values must
// pass is_setting_key and is_setting_value; otherwise nothing changes and the
// error names the first one that does not. Answers what was done per key.
Result<std::vector<SettingWrite>> write_settings(
    std::string& text, const std::vector<std::pair<std::string, std::string>>& settings);

// An extension as php.ini names it.
struct IniExtension {
  std::string name;
  bool enabled = false;
};

// The file stem of `path_text` (the last path component without its last
// dot-suffix), nothing when the path has no file name ("", "..", "a/..").
std::optional<std::string> file_stem(std::string_view path_text);

// The extension name of a file or of an extension line's value: its stem
// with a leading "php_" removed.
std::string extension_name(std::string_view file_or_value);

// Every extension line of php.ini (active or commented, keyword in any letter
// case), from the top: one entry per distinct name, ignoring letter case (the
// first line of a name decides its state); the stock placeholder "modulename"
// and empty names are left out. `known` names count as already listed.
std::vector<IniExtension> scan_extension_lines(std::string_view text,
                                               const std::vector<std::string>& known);

// Whether php.ini loads the extension file with the given name and stem
// (for example "curl" and "php_curl") through an active line.
bool loads_extension_file(std::string_view text, std::string_view name, std::string_view stem);

// What switching an extension did to the text.
enum class ExtensionToggle { Rewritten, Added, Unchanged };

// Switches extension `name` on or off: every line of it is commented and
// rewritten to ";keyword=name", and when switching on the first of them is
// made active; with no line at all, switching on adds "extension=name"
// ("zend_extension=" for opcache and xdebug) under every "[PHP]" line or at
// the end.
Result<ExtensionToggle> toggle_extension(std::string& text, std::string_view name, bool enabled);

}  // namespace varnoke::php::php_ini
