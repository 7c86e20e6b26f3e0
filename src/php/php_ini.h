#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// Sets `key` to `value`: the last setting line of the key (active or
// commented) becomes `key = "value"`; a key without any line is added under
// every "[PHP]" line, or at the end when there is none. A key too long to
// search for is answered as an error and changes nothing.
Result<SettingWrite> write_setting(std::string& text, std::string_view key, std::string_view value);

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
