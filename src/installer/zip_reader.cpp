/*
 * Reads a ZIP archive held whole in memory: opening it turns the central directory into a list of
 * entries, and reading an entry decompresses it piece by piece into a caller's sink. The directory
 * is found by searching backwards for the end record, and its sizes, checksum and offsets are what
 * a later read relies on. Each read picks a decompressor by method, and these push their output
 * through one `Inflow`, which enforces the recorded size, keeps the checksum and remembers the
 * first failure. The archive shares ownership of the bytes, and names and data are cut from them
 * as views.
 */
#include "installer/zip_reader.h"

#include <bzlib.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace varnoke::installer {
namespace {

// Compared with `u32_at`, which reads little-endian, so 0x04034b50 matches the file bytes 50 4b 03
// 04.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
// Lengths of the fixed parts, signature included; names, extra fields and comments come after them
// and are measured separately.
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodePathExtraId = 0x7075;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint8_t kHostUnix = 3;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodZstdOld = 20;
constexpr uint16_t kMethodZstd = 93;

// Size of the output buffers and the longest piece a sink receives. It must fit zlib's and bzip2's
// 32-bit `avail_out`.
constexpr size_t kChunk = 256 * 1024;

std::string invalid(std::string_view what) {
  return "invalid Zip archive: " + std::string(what);
}
std::string unsupported(std::string_view what) {
  return "unsupported Zip archive: " + std::string(what);
}

// Little-endian fields of a byte range whose bounds the caller checked.
uint16_t u16_at(std::string_view b, size_t at) {
  // `char` may be signed, so each byte passes through `uint8_t` first; otherwise a byte such as
  // 0x80 would spread ones over the high half. Bytes 34 12 give 0x1234.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t u32_at(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16_at(b, at)) | static_cast<uint32_t>(u16_at(b, at + 2)) << 16;
}
uint64_t u64_at(std::string_view b, size_t at) {
  return static_cast<uint64_t>(u32_at(b, at)) | static_cast<uint64_t>(u32_at(b, at + 4)) << 32;
}

// Whether [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(uint64_t offset, uint64_t length, size_t size) {
  // Subtracting after the first test avoids a sum that could wrap on offsets taken from the file.
  // With offset 90, length 20 and size 100, 20 exceeds the remaining 10 and the range is refused.
  return offset <= size && length <= size - offset;
}

// Code page 437, the bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string cp437_to_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    auto byte = static_cast<uint8_t>(ch);
    // Bytes below 0x80 stay ASCII; the others index the table from 0x80, so 0x82 takes element 2,
    // U+00E9.
    base::append_utf8(out, byte < 0x80 ? char32_t(byte) : char32_t(kCp437High[byte - 0x80]));
  }
  return out;
}

// Calls `visit(id, data)` for each well-formed field of an extra block.
template <class Visit>
void for_each_extra(std::string_view extra, Visit visit) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint16_t id = u16_at(extra, at);
    uint16_t length = u16_at(extra, at + 2);
    // A field that claims more than the block holds ends the walk silently; fields already visited
    // keep their effect.
    if (at + 4 + length > extra.size()) return;
    visit(id, extra.substr(at + 4, length));
    at += 4 + static_cast<size_t>(length);
  }
}

// The stored name as text: UTF-8 when the entry says so, the Info-ZIP
// Unicode path field when it matches the raw name, else code page 437.
std::string decode_name(std::string_view raw, uint16_t flags, std::string_view extra) {
  if (flags & kFlagUtf8) return base::utf8_lossy(raw);
  std::optional<std::string> unicode;
  for_each_extra(extra, [&](uint16_t id, std::string_view data) {
    // The field holds a version byte (1), a four-byte CRC of the raw name, then the UTF-8 name,
    // hence the minimum of 5 bytes.
    if (id != kUnicodePathExtraId || data.size() < 5 || data[0] != 1) return;
    uLong crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    // The CRC ties the field to this raw name. If a tool renamed the entry without updating the
    // field, the sums differ and the stale name is ignored.
    if (u32_at(data, 1) == static_cast<uint32_t>(crc)) unicode = base::utf8_lossy(data.substr(5));
  });
  if (unicode) return *unicode;
  return cp437_to_utf8(raw);
}

// The ZIP64 values of a central header, for the fields saturated at their
// 32-bit (or 16-bit) maximum, in the order the format gives them.
bool apply_zip64(std::string_view extra, ZipEntry& e, bool need_size, bool need_compressed,
                 bool need_offset) {
  bool ok = true;
  bool seen = false;
  for_each_extra(extra, [&](uint16_t id, std::string_view data) {
    // The first ZIP64 field counts; later ones are ignored.
    if (id != kZip64ExtraId || seen) return;
    seen = true;
    size_t at = 0;
    // Reads the next 8 bytes into `field`. When the data runs out, the field keeps its old value
    // and the whole call reports failure.
    auto take = [&](uint64_t& field) {
      if (at + 8 > data.size()) {
        ok = false;
        return;
      }
      field = u64_at(data, at);
      at += 8;
    };
    // The field has no tags: it lists just the saturated values, in this order. If the offset
    // alone is saturated, it sits in the first 8 bytes, so the order and the conditions must both
    // stay.
    if (need_size) take(e.size);
    if (need_compressed) take(e.compressed_size);
    if (need_offset) take(e.local_header_offset);
  });
  // An absent ZIP64 field is fine when no value was saturated, and a failure when one was.
  return ok && (seen || !(need_size || need_compressed || need_offset));
}

struct EndRecord {
  uint64_t entries = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
};

Result<EndRecord> find_end_record(std::string_view b) {
  if (b.size() < kEndSize) return make_error(invalid("Could not find central directory end"));
  // The end record may be followed by a comment of at most 65535 bytes, so its signature cannot
  // start earlier than this.
  const size_t lowest = b.size() > kEndSize + 0xFFFF ? b.size() - kEndSize - 0xFFFF : 0;
  // Walks from the last position where the record fits down to `lowest` inclusive. Testing before
  // the decrement lets the unsigned index reach 0: for 22 bytes it starts at 1, and the body runs
  // once with 0.
  for (size_t at = b.size() - kEndSize + 1; at-- > lowest;) {
    if (u32_at(b, at) != kEndSignature) continue;
    EndRecord end;
    uint16_t disk = u16_at(b, at + 4);
    uint16_t directory_disk = u16_at(b, at + 6);
    uint16_t count = u16_at(b, at + 10);
    uint32_t size = u32_at(b, at + 12);
    uint32_t offset = u32_at(b, at + 16);
    end = {count, size, offset};
    const bool saturated = count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF;
    // The ZIP64 locator, when present, stands directly before the end record, and is followed even
    // if no 32-bit value is saturated.
    if (at >= kEnd64LocatorSize && u32_at(b, at - kEnd64LocatorSize) == kEnd64LocatorSignature) {
      uint64_t end64 = u64_at(b, at - kEnd64LocatorSize + 8);
      // The offset comes from the file, so the range is checked before the signature there is
      // read.
      if (!fits(end64, kEnd64Size, b.size()) || u32_at(b, end64) != kEnd64Signature) {
        return make_error(invalid("Invalid zip64 end of central directory record"));
      }
      disk = 0;  // a ZIP64 archive's disk numbers are in its own record
      directory_disk = 0;
      if (u32_at(b, end64 + 16) != 0 || u32_at(b, end64 + 20) != 0) {
        return make_error(unsupported("Support for multi-disk files is not implemented"));
      }
      end = {u64_at(b, end64 + 32), u64_at(b, end64 + 40), u64_at(b, end64 + 48)};
    } else if (saturated) {
      return make_error(invalid("Could not find zip64 end of central directory record"));
    }
    if (disk != 0 || directory_disk != 0) {
      return make_error(unsupported("Support for multi-disk files is not implemented"));
    }
    // `open` depends on this check: it adds offset and size and reads headers up to that sum
    // without testing for overflow again.
    if (!fits(end.directory_offset, end.directory_size, b.size())) {
      return make_error(invalid("Central directory lies outside the archive"));
    }
    return end;
  }
  return make_error(invalid("Could not find central directory end"));
}

// One pass of a decompressor over the entry's data, chunk by chunk.
class Inflow {
 public:
  // Keeps references to both arguments, so the entry and the sink must outlive the object; `read`
  // creates one for each call.
  Inflow(const ZipEntry& entry, const std::function<bool(std::string_view)>& sink)
      : entry_(entry), sink_(sink) {}

  // Hands a decompressed chunk on; false when the read must end (the sink
  // stopped it, or more bytes arrived than recorded).
  bool emit(const char* data, size_t length) {
    // A decompressor step may yield nothing; the sink is not called with an empty piece.
    if (length == 0) return true;
    // `produced_` never exceeds the recorded size, so the subtraction cannot wrap. With 100
    // recorded and 90 produced, a piece of 20 is refused before the sink sees any of it.
    if (length > entry_.size - produced_) {
      error_ = invalid("Entry is larger than its recorded size");
      return false;
    }
    produced_ += length;
    crc_ = ::crc32_z(crc_, reinterpret_cast<const Bytef*>(data), length);
    if (!sink_(std::string_view(data, length))) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  // The verdict after the decompressor returns. A stop by the sink is a normal result, not an
  // error, and comes first because the size and checksum of a partial read mean nothing.
  Result<ReadEnd> finish() const {
    if (stopped_) return ReadEnd::StoppedBySink;
    if (error_) return make_error(*error_);
    if (produced_ != entry_.size)
      return make_error(invalid("Entry is smaller than its recorded size"));
    if (crc_ != entry_.crc32) return make_error(invalid("Invalid checksum"));
    return ReadEnd::Complete;
  }

  // The first cause wins, so a later message cannot hide it or turn a sink's stop into an error.
  void fail(std::string text) {
    if (!error_ && !stopped_) error_ = std::move(text);
  }
  bool failed() const { return stopped_ || error_.has_value(); }

 private:
  const ZipEntry& entry_;
  const std::function<bool(std::string_view)>& sink_;
  uint64_t produced_ = 0;
  // zlib's starting value for a running CRC-32; an empty entry keeps it.
  uLong crc_ = ::crc32(0L, Z_NULL, 0);
  bool stopped_ = false;
  std::optional<std::string> error_;
};

void read_stored(std::string_view data, Inflow& out) {
  // Pieces are passed straight from the archive's bytes without a copy. The result of `emit` is
  // not used here, so the loop condition is what ends the read after a failure.
  for (size_t at = 0; at < data.size() && !out.failed(); at += kChunk) {
    out.emit(data.data() + at, std::min(kChunk, data.size() - at));
  }
}

void read_deflate(std::string_view data, Inflow& out) {
  z_stream z{};
  // Negative window bits select raw deflate, as ZIP stores it; a positive value would make zlib
  // expect its own header and trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return out.fail("inflate could not start");
  // Created once the start succeeded, so `inflateEnd` runs on each later return.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  size_t fed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < data.size()) {
      // `avail_in` is a 32-bit count, so input beyond its maximum goes in by parts: 5 GiB is fed
      // as 4 GiB less one byte, then the rest.
      size_t part = std::min<size_t>(data.size() - fed, std::numeric_limits<uInt>::max());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      z.avail_in = static_cast<uInt>(part);
      fed += part;
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer.get());
    z.avail_out = static_cast<uInt>(kChunk);
    status = inflate(&z, Z_NO_FLUSH);
    // Output is handed on before the status is examined, because the call that ends the stream
    // usually also delivers its last bytes.
    if (!out.emit(buffer.get(), kChunk - z.avail_out)) return;
    // `Z_BUF_ERROR` means no progress was possible. The output buffer is fresh on each pass, so
    // with no input left either, the stream is cut short; with input still to feed, the loop goes
    // on.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && fed == data.size()) {
      return out.fail(invalid("Deflate stream ends early"));
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return out.fail(
          invalid(std::string("Deflate stream is damaged: ") + (z.msg ? z.msg : "unknown error")));
    }
  }
}

void read_bzip2(std::string_view data, Inflow& out) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return out.fail("bzip2 could not start");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzDecompressEnd);
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  size_t fed = 0;
  int status = BZ_OK;
  while (status != BZ_STREAM_END) {
    if (bz.avail_in == 0 && fed < data.size()) {
      size_t part = std::min<size_t>(data.size() - fed, std::numeric_limits<unsigned>::max());
      bz.next_in = const_cast<char*>(data.data() + fed);
      bz.avail_in = static_cast<unsigned>(part);
      fed += part;
    }
    bz.next_out = buffer.get();
    bz.avail_out = static_cast<unsigned>(kChunk);
    status = BZ2_bzDecompress(&bz);
    const size_t made = kChunk - bz.avail_out;
    if (!out.emit(buffer.get(), made)) return;
    if (status != BZ_OK && status != BZ_STREAM_END) {
      return out.fail(invalid("Bzip2 stream is damaged"));
    }
    // bzip2 answers `BZ_OK` even when it lacks input, so a cut stream shows itself as a pass that
    // made nothing with nothing left to feed. Without this test the loop would never end.
    if (status == BZ_OK && made == 0 && bz.avail_in == 0 && fed == data.size()) {
      return out.fail(invalid("Bzip2 stream ends early"));
    }
  }
}

void read_zstd(std::string_view data, Inflow& out) {
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(),
                                                                  ZSTD_freeDStream);
  if (!stream) return out.fail("zstd could not start");
  // Archives are made for machines like this one; a window beyond 2 GiB is
  // a hostile entry, not a real one.
  ZSTD_DCtx_setParameter(stream.get(), ZSTD_d_windowLogMax, 31);
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  // Sizes here are `size_t`, so the whole entry is given at once and zstd advances `pos` itself.
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  while (true) {
    const size_t consumed = in.pos;
    ZSTD_outBuffer o{buffer.get(), kChunk, 0};
    const size_t hint = ZSTD_decompressStream(stream.get(), &o, &in);
    if (ZSTD_isError(hint)) {
      return out.fail(invalid(std::string("Zstd stream is damaged: ") + ZSTD_getErrorName(hint)));
    }
    if (!out.emit(buffer.get(), o.pos)) return;
    // A hint of 0 means a frame is decoded and flushed. If input remains, another frame follows
    // and the loop continues.
    if (hint == 0 && in.pos == in.size) return;  // the last frame is complete
    // A pass that neither consumed nor produced anything cannot be helped by another one.
    if (o.pos == 0 && in.pos == consumed) return out.fail(invalid("Zstd stream ends early"));
  }
}

}  // namespace

bool ZipEntry::is_dir() const {
  // Judged by the name alone: a trailing "/" counts, a trailing backslash does not.
  return !name.empty() && name.back() == '/';
}

bool ZipEntry::is_symlink() const {
  // The type is a value within the masked bits, not a single flag: mode 0120777 masks to 0120000,
  // a link, while 0100644 masks to 0100000, a regular file.
  return unix_mode && (*unix_mode & S_IFMT) == S_IFLNK;
}

bool ZipEntry::is_executable() const {
  // Any one of the owner, group and other bits is enough: 0744 counts, 0644 does not. A folder
  // with mode 0755 also answers true.
  return unix_mode && (*unix_mode & 0111) != 0;
}

std::optional<std::string> ZipEntry::safe_name() const {
  return safe_entry_name(name);
}

// Empty parts are kept: "a//b/" gives "a", "", "b" and "", and an empty name gives one empty part.
// The parts are views into `name` and must not outlive its text.
std::vector<std::string_view> split_name(std::string_view name, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = name.find_first_of(separators, start);
    parts.push_back(name.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Accepts or refuses a name but does not normalise it: an accepted one comes back unchanged, with
// its "..", "." and backslashes. An empty name is accepted.
std::optional<std::string> safe_entry_name(std::string_view name) {
  // System calls end a path at the first NUL, so the file used would differ from the name checked
  // here.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return std::nullopt;
  }
  long depth = 0;
  for (std::string_view part : split_name(name, "/\\")) {
    if (part == "..") {
      // Tested at every step, not at the end: "a/../b" goes 1, 0, 1 and passes, while "../a" would
      // finish at 0 but has already climbed above the start.
      if (--depth < 0) return std::nullopt;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return std::string(name);
}

Result<ZipArchive> ZipArchive::open(std::string bytes) {
  return open(std::make_shared<const std::string>(std::move(bytes)));
}

// `bytes` must not be null, as it is dereferenced at once.
Result<ZipArchive> ZipArchive::open(std::shared_ptr<const std::string> bytes) {
  ZipArchive archive;
  archive.bytes_ = std::move(bytes);
  std::string_view b = *archive.bytes_;

  auto end = find_end_record(b);
  if (!end) return end.take_error();
  // Each central header takes at least 46 bytes: a count beyond that is a lie.
  if (end->entries > end->directory_size / kCentralHeaderSize) {
    return make_error(invalid("Central directory holds fewer entries than recorded"));
  }
  // Reserved after the count was checked against the directory's size, so a false count cannot
  // demand memory out of proportion to the file.
  archive.entries_.reserve(end->entries);
  uint64_t at = end->directory_offset;
  const uint64_t stop = end->directory_offset + end->directory_size;
  for (uint64_t i = 0; i < end->entries; ++i) {
    // The limit is the directory's end, not the file's, so a header cannot run into what follows
    // the directory.
    if (!fits(at, kCentralHeaderSize, stop) || u32_at(b, at) != kCentralHeaderSignature) {
      return make_error(invalid("Invalid Central Directory header"));
    }
    const uint16_t name_length = u16_at(b, at + 28);
    const uint16_t extra_length = u16_at(b, at + 30);
    const uint16_t comment_length = u16_at(b, at + 32);
    const uint64_t variable = uint64_t(name_length) + extra_length + comment_length;
    if (!fits(at + kCentralHeaderSize, variable, stop)) {
      return make_error(invalid("Invalid Central Directory header"));
    }
    ZipEntry e;
    const uint16_t made_by = u16_at(b, at + 4);
    e.flags = u16_at(b, at + 8);
    e.method = u16_at(b, at + 10);
    e.crc32 = u32_at(b, at + 16);
    e.compressed_size = u32_at(b, at + 20);
    e.size = u32_at(b, at + 24);
    const uint16_t disk = u16_at(b, at + 34);
    const uint32_t external = u32_at(b, at + 38);
    e.local_header_offset = u32_at(b, at + 42);
    std::string_view raw_name = b.substr(at + kCentralHeaderSize, name_length);
    std::string_view extra = b.substr(at + kCentralHeaderSize + name_length, extra_length);
    // The three tests are evaluated before the call, so they see the 32-bit values that
    // `apply_zip64` then overwrites in `e`.
    if (!apply_zip64(extra, e, e.size == 0xFFFFFFFF, e.compressed_size == 0xFFFFFFFF,
                     e.local_header_offset == 0xFFFFFFFF)) {
      return make_error(invalid("Zip64 extra field is missing or too short"));
    }
    if (disk != 0 && disk != 0xFFFF) {
      return make_error(unsupported("Support for multi-disk files is not implemented"));
    }
    e.name = decode_name(raw_name, e.flags, extra);
    // For entries made on Unix, the upper 16 bits of the external attributes are the mode:
    // 0x81A40000 gives 0100644. Otherwise `unix_mode` stays empty and the entry is neither a link
    // nor executable.
    if ((made_by >> 8) == kHostUnix && (external >> 16) != 0) e.unix_mode = external >> 16;
    archive.entries_.push_back(std::move(e));
    at += kCentralHeaderSize + variable;
  }
  return archive;
}

// `entry` must come from this archive, since its offset is applied to these bytes. The sink
// receives data before the size and checksum are confirmed, so what it collected counts as
// verified only on `ReadEnd::Complete`.
Result<ReadEnd> ZipArchive::read(const ZipEntry& entry,
                                 const std::function<bool(std::string_view)>& sink) const {
  std::string_view b = *bytes_;
  const uint64_t at = entry.local_header_offset;
  if (!fits(at, kLocalHeaderSize, b.size()) || u32_at(b, at) != kLocalHeaderSignature) {
    return make_error(invalid("Invalid local file header"));
  }
  if (entry.flags & kFlagEncrypted) {
    return make_error(unsupported("Encrypted files are not supported"));
  }
  // The name and extra lengths come from the local header because its extra block may differ in
  // length from the central one. A header at 100 with a 5-byte name and no extra puts the data at
  // 135.
  const uint64_t data_at = at + kLocalHeaderSize + u16_at(b, at + 26) + u16_at(b, at + 28);
  if (!fits(data_at, entry.compressed_size, b.size())) {
    return make_error(invalid("Entry data lies outside the archive"));
  }
  std::string_view data = b.substr(data_at, entry.compressed_size);
  Inflow out(entry, sink);
  switch (entry.method) {
    case kMethodStored:
      // Settled before any byte reaches the sink; stored data has no compression to explain a
      // difference.
      if (entry.compressed_size != entry.size) {
        return make_error(invalid("Stored entry has two different sizes"));
      }
      read_stored(data, out);
      break;
    case kMethodDeflate:
      read_deflate(data, out);
      break;
    case kMethodBzip2:
      read_bzip2(data, out);
      break;
    case kMethodZstd:
    case kMethodZstdOld:
      read_zstd(data, out);
      break;
    default:
      return make_error(unsupported("Compression method not supported"));
  }
  return out.finish();
}

}  // namespace varnoke::installer
