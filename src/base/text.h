#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Small text forms used across the program: quoting for messages, the forms
// a path takes in text, sizes, and splitting into lines.
namespace varnoke::base {

// The text in double quotes with backslash escapes, as messages show a
// value: \" \\ \n \r \t \0, other control characters as \u{x}.
std::string quote_text(std::string_view text);

// A value as a message shows it: UTF-8 text (ill-formed bytes become U+FFFD)
// of at most `max_chars` characters, a longer one cut there and ended by "…",
// so that a huge value sent in never comes back whole in an error text.
inline constexpr size_t kShownValueChars = 64;
std::string shortened(std::string_view text, size_t max_chars = kShownValueChars);

// A path as UTF-8 text for the page: ill-formed bytes become U+FFFD.
std::string path_utf8(const std::filesystem::path& path);

// The text with every ASCII capital letter made small; every other byte,
// UTF-8 included, stays as it is.
std::string lower_ascii(std::string_view text);

// The text with every backslash turned into "/".
std::string forward_slashes(std::string_view text);

// A path as it goes into a server's configuration or arguments: every
// backslash turned into "/" and a leading "//?/" removed.
std::string slashed(std::string_view text);
std::string slashed_path(const std::filesystem::path& path);

// A size as limits are stated: "{n} MiB" for whole mebibytes, else "{n} bytes".
std::string size_text(size_t bytes);

// The lines of `text`: lines end at "\n"; a last line without one still
// counts, nothing after a final "\n" is a line. With `drop_cr`, a "\r"
// before the "\n" is not part of its line.
std::vector<std::string_view> split_lines(std::string_view text, bool drop_cr = false);

}  // namespace varnoke::base
