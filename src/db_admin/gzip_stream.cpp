/*
 * Streams gzip data through zlib to and from a file descriptor that the caller keeps open and
 * closes. The writer compresses each piece handed to it straight into the descriptor, and the gzip
 * data is complete only after finish() has succeeded; destroying the writer merely frees zlib's
 * state. The reader pulls compressed chunks on demand and joins the members of a multi-member file
 * into one output.
 */
#include "db_admin/gzip_stream.h"

#include "base/fd_io.h"

namespace varnoke::db_admin {
namespace {

constexpr size_t kChunk = 256 * 1024;
// windowBits 15 with 16 added: the gzip wrapper, not zlib's own.
constexpr int kGzipWindowBits = 15 + 16;

std::string zlib_text(const z_stream& stream, int code) {
  // zlib's own message wins when there is one; the code is translated only otherwise.
  if (stream.msg != nullptr) return stream.msg;
  switch (code) {
    case Z_MEM_ERROR:
      return "out of memory";
    case Z_DATA_ERROR:
      return "invalid gzip data";
    case Z_BUF_ERROR:
      return "unexpected end of file";
    default:
      return "zlib error " + std::to_string(code);
  }
}

}  // namespace

bool has_gzip_magic(std::string_view head) {
  // The casts matter where char is signed: 0x8b would otherwise compare as -117.
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
         static_cast<unsigned char>(head[1]) == 0x8b;
}

Result<GzipWriter> GzipWriter::open(int fd) {
  GzipWriter writer;
  writer.fd_ = fd;
  writer.stream_ = std::make_unique<z_stream>();
  int rc = deflateInit2(writer.stream_.get(), kGzipLevel, Z_DEFLATED, kGzipWindowBits, 8,
                        Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    std::string text = zlib_text(*writer.stream_, rc);
    // A stream that failed to initialise must not reach deflateEnd, so it is dropped once its
    // message is copied.
    writer.stream_.reset();
    return make_error(text);
  }
  writer.out_.resize(kChunk);
  return writer;
}

// zlib's internal state points back at its z_stream, so the struct stays at one heap address and
// only the pointer moves; the null left behind makes the other destructor skip deflateEnd.
GzipWriter::GzipWriter(GzipWriter&& other) noexcept
    : fd_(other.fd_), stream_(std::move(other.stream_)), out_(std::move(other.out_)) {}

GzipWriter::~GzipWriter() {
  if (stream_) deflateEnd(stream_.get());
}

Status GzipWriter::deflate_into_file(int flush) {
  z_stream& z = *stream_;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out_.data());
    z.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) return make_error(zlib_text(z, rc));
    const size_t produced = out_.size() - z.avail_out;
    if (auto written = base::write_all(fd_, std::string_view(out_.data(), produced)); !written) {
      return written.take_error();
    }
    // Without a flush, leftover output space means zlib has taken all the input; a full buffer may
    // hide more, so it goes round again. Finishing ends only at Z_STREAM_END, once the trailer is
    // out.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return unit;
  }
}

Status GzipWriter::write(std::string_view bytes) {
  z_stream& z = *stream_;
  while (!bytes.empty()) {
    // avail_in is a uInt, narrower than size_t on 64-bit platforms: 2.5 GiB goes in as pieces of
    // 1, 1 and 0.5 GiB.
    const size_t piece = std::min<size_t>(bytes.size(), 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(piece);
    if (auto done = deflate_into_file(Z_NO_FLUSH); !done) return done;
    bytes.remove_prefix(piece);
  }
  return unit;
}

Status GzipWriter::finish() {
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  return deflate_into_file(Z_FINISH);
}

Result<GzipReader> GzipReader::open(int fd) {
  GzipReader reader;
  reader.fd_ = fd;
  reader.stream_ = std::make_unique<z_stream>();
  int rc = inflateInit2(reader.stream_.get(), kGzipWindowBits);
  if (rc != Z_OK) {
    std::string text = zlib_text(*reader.stream_, rc);
    reader.stream_.reset();
    return make_error(text);
  }
  reader.in_.resize(kChunk);
  return reader;
}

GzipReader::GzipReader(GzipReader&& other) noexcept
    : fd_(other.fd_),
      stream_(std::move(other.stream_)),
      in_(std::move(other.in_)),
      member_ended_(other.member_ended_),
      done_(other.done_) {}

GzipReader::~GzipReader() {
  if (stream_) inflateEnd(stream_.get());
}

Result<bool> GzipReader::fill() {
  auto n = base::read_some(fd_, in_.data(), in_.size());
  if (!n) return n.take_error();
  stream_->next_in = reinterpret_cast<Bytef*>(in_.data());
  stream_->avail_in = static_cast<uInt>(*n);
  return *n > 0;
}

// Returns as soon as some bytes are out, often fewer than asked; 0 for a nonzero capacity means
// the end of the data.
Result<size_t> GzipReader::read(char* buffer, size_t capacity) {
  z_stream& z = *stream_;
  if (done_ || capacity == 0) return size_t{0};
  z.next_out = reinterpret_cast<Bytef*>(buffer);
  z.avail_out = static_cast<uInt>(std::min<size_t>(capacity, 1u << 30));
  const uInt wanted = z.avail_out;
  while (z.avail_out == wanted) {
    if (z.avail_in == 0) {
      auto more = fill();
      if (!more) return more.take_error();
      if (!*more) {
        if (member_ended_) {
          done_ = true;
          return size_t{0};
        }
        return make_error("unexpected end of file");
      }
    }
    if (member_ended_) {
      // Another member follows, or the file holds something that is not gzip.
      if (z.avail_in < 2) {
        // Too little to judge: keep the byte and read on.
        std::string head(reinterpret_cast<char*>(z.next_in), z.avail_in);
        // fill() overwrites in_, hence the copy in head. One kept byte and 100 new ones make 101,
        // put back at the front for zlib.
        auto more = fill();
        if (!more) return more.take_error();
        head.append(reinterpret_cast<char*>(z.next_in), z.avail_in);
        if (head.size() < 2) return make_error("trailing garbage after gzip data");
        in_.replace(0, head.size(), head);
        z.next_in = reinterpret_cast<Bytef*>(in_.data());
        z.avail_in = static_cast<uInt>(head.size());
      }
      if (!has_gzip_magic(std::string_view(reinterpret_cast<char*>(z.next_in), 2))) {
        return make_error("trailing garbage after gzip data");
      }
      inflateReset(&z);
      member_ended_ = false;
    }
    // Z_BUF_ERROR with no input left only asks for more, which the next turn reads.
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      member_ended_ = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
      return make_error(zlib_text(z, rc));
    }
  }
  return static_cast<size_t>(wanted - z.avail_out);
}

}  // namespace varnoke::db_admin
