// Unpacking a version archive of about 100 MB (made by Debian's zip from a
// tree of program-like and text files) with the installer's reader and
// writer, beside `unzip -q` of the same file into the same disk, alternating,
// median of three each. The installer's time includes reading the file into
// memory (a download lands there). Prints both times and unzip's time over
// ours (aim >= 1.0x).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "bench_util.h"
#include "installer/version_archive.h"
#include "installer/zip_reader.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::bench::median;
using varnoke::bench::ms_since;

namespace {

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_unzip", why);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// About 60 MB that barely compresses and 120 MB of text, in 3,000 files.
void make_tree(const fs::path& root) {
  std::mt19937_64 random(42);
  static const char* kWords[] = {"extension", "mysqld", "postgres",  "php",  "=",        "\n",
                                 "0x7f",      "ELF",    "libc.so.6", "main", "/usr/lib", "\t"};
  for (int i = 0; i < 3000; ++i) {
    std::string content;
    if (i % 5 == 0) {
      content.resize(130000);
      for (size_t at = 0; at + 8 <= content.size(); at += 8) {
        const uint64_t v = random();
        std::copy_n(reinterpret_cast<const char*>(&v), 8, content.data() + at);
      }
    } else {
      while (content.size() < 50000) {
        content += kWords[random() % 12];
        content += ' ';
        if (random() % 16 == 0) content += std::to_string(random() % 100000);
      }
    }
    write_bytes(root / ("dir" + std::to_string(i % 40)) / ("file" + std::to_string(i)), content);
  }
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double ours(const fs::path& archive, const fs::path& out, std::string* error) {
  const auto start = Clock::now();
  // As large as the archive is: the installer holds a downloaded one whole too.
  auto bytes = varnoke::base::read_regular_file(archive, std::numeric_limits<size_t>::max());
  if (!bytes) {
    *error = "cannot read the archive: " + bytes.error();
    return 0;
  }
  auto opened = varnoke::installer::ZipArchive::open(std::move(*bytes));
  if (!opened) {
    *error = opened.error();
    return 0;
  }
  fs::create_directories(out);
  auto unpacked = varnoke::installer::unpack_version_archive(*opened, out, out);
  if (!unpacked) *error = unpacked.error();
  return ms_since(start);
}

double theirs(const fs::path& archive, const fs::path& out, std::string* error) {
  const auto start = Clock::now();
  if (run("unzip -q -o '" + archive.string() + "' -d '" + out.string() + "'") != 0) {
    *error = "unzip failed";
  }
  return ms_since(start);
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (fs::path(tmp ? tmp : "/tmp") / "varnoke-bench-unzip.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  const fs::path root = pattern;
  varnoke::bench::cleanup() = [root] {
    std::error_code ec;
    fs::remove_all(root, ec);
  };

  make_tree(root / "tree");
  const fs::path archive = root / "release.zip";
  if (run("cd '" + (root / "tree").string() + "' && zip -r -q '" + archive.string() + "' .") != 0) {
    fail("zip failed (Debian package zip)");
  }
  fs::remove_all(root / "tree");

  std::vector<double> our_times;
  std::vector<double> unzip_times;
  for (int round = 0; round < 3; ++round) {
    std::string error;
    fs::remove_all(root / "a");
    fs::remove_all(root / "b");
    (void)run("sync");
    our_times.push_back(ours(archive, root / "a", &error));
    (void)run("sync");
    unzip_times.push_back(theirs(archive, root / "b", &error));
    if (!error.empty()) fail(error);
  }
  const double our = median(our_times);
  const double unzip = median(unzip_times);
  std::printf("unpacking a %.0f MB archive, median of 3\n",
              static_cast<double>(fs::file_size(archive)) / 1e6);
  std::printf("  installer (read + unpack)  %8.1f ms\n", our);
  std::printf("  unzip -q                   %8.1f ms\n", unzip);
  std::printf("  ratio unzip / installer    %8.2fx (aim >= 1.00x)\n", unzip / our);
  varnoke::bench::cleanup()();
  return 0;
}
