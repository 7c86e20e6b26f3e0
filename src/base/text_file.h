#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_io.h"
#include "base/result.h"
#include "base/utf8.h"

// Reading the configuration files the program edits as text.
namespace varnoke::base {

// The cause answered for a file whose bytes are not UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// The whole file as UTF-8 text. A missing file is an error like any other
// ("No such file or directory (os error 2)").
inline Result<std::string> read_utf8_text(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return bytes.take_error();
  if (!*bytes) return make_error(base::os_error_message(ENOENT));
  if (!base::is_valid_utf8(**bytes)) return make_error(std::string(kInvalidUtf8Text));
  return std::move(**bytes);
}

}  // namespace varnoke::base
