#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoke::test {

// One entry of a ZIP archive made by a test: any name bytes, any of the four
// methods the installer reads, and the faults a hostile archive carries.
struct ZipFixtureEntry {
  std::string name;  // stored as given (bytes)
  std::string content;
  uint16_t method = 8;  // 0 stored, 8 deflate, 12 bzip2, 93 zstd (anything else: stored bytes)
  bool utf8_flag = false;
  std::optional<uint32_t> unix_mode;  // recorded with the Unix host id
  bool bad_crc = false;
  bool encrypted_flag = false;
  std::string central_extra;  // extra fields of the central header, as bytes
};

// The bytes of an archive holding `entries` in this order; with `zip64`
// every size and offset goes through the ZIP64 records.
std::string make_zip(const std::vector<ZipFixtureEntry>& entries, bool zip64 = false);

// A file entry with a Unix mode (0644, or 0755 when `executable`).
ZipFixtureEntry unix_file(std::string name, std::string content, bool executable = false,
                          uint16_t method = 8);
// A folder entry ("name/").
ZipFixtureEntry unix_dir(std::string name);

// Text that compresses like a real program: repeated words with some noise.
std::string sample_content(size_t size, uint32_t seed);

}  // namespace varnoke::test
