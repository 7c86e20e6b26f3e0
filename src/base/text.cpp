/*
 * Turns text, paths and sizes into the forms that messages and configuration files need. The
 * functions keep no state and mostly build a new string, leaning on utf8_lossy where the input may
 * be ill-formed. split_lines instead returns views into its argument, so that text has to outlive
 * the lines.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"

namespace varnoke::base {

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  // The loop variable is unsigned because bytes from 0x80 up would be negative as a signed char
  // and pass the test for control characters below.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[12];
          std::snprintf(hex, sizeof hex, "\\u{%x}", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string shortened(std::string_view text, size_t max_chars) {
  std::string out = utf8_lossy(text);
  size_t pos = 0;
  for (size_t chars = 0; pos < out.size(); ++chars) {
    // Checked only while bytes remain, so a text of exactly max_chars stays whole: with a limit of
    // 3, "abc" is kept and "abcd" becomes "abc…".
    if (chars == max_chars) {
      out.resize(pos);
      out += "…";
      break;
    }
    char32_t c = 0;
    // Advances at least one byte even if nothing decodes, so the loop ends.
    pos += std::max<size_t>(decode_utf8(out, pos, &c), 1);
  }
  return out;
}

std::string path_utf8(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::string size_text(size_t bytes) {
  constexpr size_t kMib = size_t{1} << 20;
  // Zero is a multiple too, but is stated as "0 bytes".
  if (bytes > 0 && bytes % kMib == 0) return std::to_string(bytes / kMib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string forward_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string slashed(std::string_view text) {
  std::string out = forward_slashes(text);
  // The prefix is matched after the slashes are turned, so \\?\C:\x ends as C:/x.
  if (out.rfind("//?/", 0) == 0) out.erase(0, 4);
  return out;
}

std::string slashed_path(const std::filesystem::path& path) {
  return slashed(std::string_view(path.native()));
}

std::vector<std::string_view> split_lines(std::string_view text, bool drop_cr) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without a line feed the "\r" stays: "a\r\nb\r" gives "a" and "b\r".
    if (drop_cr && has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace varnoke::base
