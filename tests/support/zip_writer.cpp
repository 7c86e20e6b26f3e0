/*
 * Builds ZIP archives in memory field by field, so that tests can also make ones an ordinary tool
 * would not. One pass over the entries grows two strings side by side: local headers with their
 * data, and the central directory that points back at them. They are then joined and closed with
 * the end records. Names, modes and extra fields go in as given, without validation.
 */
#include "support/zip_writer.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace varnoke::test {
namespace {

// ZIP numbers are little-endian whatever the host: 0x04034b50 comes out as the bytes 50 4b 03 04.
// The wider writers build on this one, low half first.
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

std::string compress(const std::string& data, uint16_t method) {
  if (method == 8) {
    z_stream z{};
    // Negative window bits give raw deflate without zlib's header and trailer, the form ZIP
    // entries hold.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    // deflateBound allows for the worst case, so a single Z_FINISH call can take the whole input;
    // the string is then cut to the bytes written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  if (method == 12) {
    // bzip2 asks for 1% plus 600 bytes of extra room for data that does not shrink; this leaves a
    // little more.
    std::string out(data.size() + data.size() / 100 + 700, '\0');
    auto length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
      throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    }
    out.resize(length);
    return out;
  }
  if (method == 93) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(length)) throw std::runtime_error("ZSTD_compress");
    out.resize(length);
    return out;
  }
  return data;
}

}  // namespace

std::string make_zip(const std::vector<ZipFixtureEntry>& entries, bool zip64) {
  std::string body;
  std::string central;
  for (const ZipFixtureEntry& e : entries) {
    const std::string packed = compress(e.content, e.method);
    // The checksum covers the content before compression.
    uint32_t crc = static_cast<uint32_t>(crc32_z(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(e.content.data()), e.content.size()));
    // XOR with a nonzero constant changes the checksum whatever it was, while a fixed wrong value
    // could happen to match.
    if (e.bad_crc) crc ^= 0x5A5A5A5A;
    uint16_t flags = 0;
    // Bit 11 marks the name as UTF-8 and bit 0 marks the entry as encrypted. Only the flag is set:
    // the data itself stays unencrypted.
    if (e.utf8_flag) flags |= 0x0800;
    if (e.encrypted_flag) flags |= 0x0001;
    // Taken before this entry's header is appended, so that it is the header's own position.
    const uint64_t offset = body.size();
    std::string local_extra;
    std::string central_extra;
    if (zip64) {
      // The ZIP64 extra field has id 1, then its length: 16 for the two sizes here, 24 in the
      // central header, which adds the offset. The order is fixed: original size, packed size,
      // offset.
      put16(local_extra, 0x0001);
      put16(local_extra, 16);
      put64(local_extra, e.content.size());
      put64(local_extra, packed.size());
      put16(central_extra, 0x0001);
      put16(central_extra, 24);
      put64(central_extra, e.content.size());
      put64(central_extra, packed.size());
      put64(central_extra, offset);
    }
    central_extra += e.central_extra;
    // All ones in a 32-bit field send the reader to the ZIP64 extra field for the value.
    const uint32_t small_size = zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(e.content.size());
    const uint32_t small_packed = zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(packed.size());

    put32(body, 0x04034b50);
    put16(body, zip64 ? 45 : 20);
    put16(body, flags);
    put16(body, e.method);
    put16(body, 0);     // time
    // Day 1 in the low five bits and month 1 above them, with year 0 counted from 1980: 1 January
    // 1980.
    put16(body, 0x21);  // date
    put32(body, crc);
    put32(body, small_packed);
    put32(body, small_size);
    put16(body, static_cast<uint32_t>(e.name.size()));
    put16(body, static_cast<uint32_t>(local_extra.size()));
    body += e.name;
    body += local_extra;
    body += packed;

    put32(central, 0x02014b50);
    // Host 3 in the high byte is Unix and tells readers that the external attributes below carry a
    // mode.
    put16(central, e.unix_mode ? (3u << 8) | 63 : 20);
    put16(central, zip64 ? 45 : 20);
    put16(central, flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, small_packed);
    put32(central, small_size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, static_cast<uint32_t>(central_extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // The mode goes in the upper half: 0100644 is 0x81A4, stored as 0x81A40000.
    put32(central, e.unix_mode ? *e.unix_mode << 16 : 0);
    put32(central, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(offset));
    central += e.name;
    central += central_extra;
  }
  std::string out = body;
  // The body comes first in the archive, so offsets recorded within it hold unchanged.
  const uint64_t central_offset = out.size();
  out += central;
  if (zip64) {
    const uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, central_offset);
    // The locator sits directly before the classic end record, where readers look for it, and
    // gives the position of the ZIP64 one.
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size()));
  put16(out, zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(central_offset));
  put16(out, 0);
  return out;
}

ZipFixtureEntry unix_file(std::string name, std::string content, bool executable, uint16_t method) {
  ZipFixtureEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.method = method;
  // 0100000 is the file-type bit for a regular file, 0040000 in unix_dir the one for a folder.
  e.unix_mode = 0100000u | (executable ? 0755u : 0644u);
  return e;
}

ZipFixtureEntry unix_dir(std::string name) {
  ZipFixtureEntry e;
  e.name = std::move(name) + "/";
  e.method = 0;
  e.unix_mode = 0040755u;
  return e;
}

// The same size and seed give the same bytes, since the state depends on nothing else and unsigned
// arithmetic wraps. When the top four bits are zero, a noise byte is added instead of a word.
std::string sample_content(size_t size, uint32_t seed) {
  static const char* kWords[] = {"mysqld ", "postgres ", "php ",       "extension ", "\n",
                                 "0x7f ",   "ELF ",      "libc.so.6 ", "main ",      "\t"};
  std::string out;
  out.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    if ((state >> 28) == 0) {
      out.push_back(static_cast<char>(state >> 16));
    } else {
      out += kWords[(state >> 20) % 10];
    }
  }
  // The last word may run past the requested size.
  out.resize(size);
  return out;
}

}  // namespace varnoke::test
