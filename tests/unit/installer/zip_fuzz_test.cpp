// A bounded random-mutation run over the ZIP reader and both unpackers (under
// the sanitizers in `make test`): damaged archives never crash, never read
// outside their bytes, and never write outside the folder they unpack into.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "installer/php_install.h"
#include "installer/version_archive.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Three starting archives: one mixed tree written plain and again as ZIP64, and a small version
// folder with a PHP binary and an extension. The methods 0, 8, 12 and 93 are stored, deflate,
// bzip2 and zstd, so damage starts from valid data for each of them.
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  std::vector<ZipFixtureEntry> mixed;
  for (uint16_t method : {0, 8, 12, 93}) {
    mixed.push_back(unix_file("top/m" + std::to_string(method), sample_content(3000, method),
                              method == 8, method));
  }
  mixed.push_back(unix_dir("top/modules"));
  mixed.push_back(unix_file("top/modules/libphp.so", "so"));
  // Climbs one level above its start: top goes down one, the two .. go up two. Joined unchecked to
  // stage/version it would land at stage/escape, which the last loop of the test looks for.
  mixed.push_back(unix_file("top/../../escape", "x"));
  out.push_back(make_zip(mixed));
  out.push_back(make_zip(mixed, true));
  out.push_back(make_zip({unix_file("8.2.0/php-cgi", sample_content(5000, 1), true, 93),
                          unix_file("8.2.0/ext/a.so", sample_content(2000, 2), false, 12)}));
  return out;
}

// Damages the bytes once, in place. Of ten equally likely kinds, 0 to 5 overwrite one to six
// random bytes and 6 to 9 each do something else. Empty input is left alone, since size() - 1
// would wrap around in at().
void mutate(std::string& bytes, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 9);
  const int how = kind(random);
  if (bytes.empty()) return;
  auto at = [&] { return std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random); };
  if (how <= 5) {  // flip a few bytes
    const int count = 1 + how;
    for (int i = 0; i < count; ++i) bytes[at()] = static_cast<char>(random());
  } else if (how == 6) {  // cut short
    bytes.resize(at());
  } else if (how == 7) {  // set a 32-bit field to an edge value
    const size_t where = at();
    const uint32_t values[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFF, 1};
    uint32_t v = values[random() % 5];
    // Little-endian, as ZIP stores its numbers; a start within the last three bytes writes just
    // what fits.
    for (size_t i = 0; i < 4 && where + i < bytes.size(); ++i) {
      bytes[where + i] = static_cast<char>(v >> (8 * i));
    }
  } else if (how == 8) {  // repeat a slice
    const size_t from = at();
    const size_t length = std::min<size_t>(bytes.size() - from, random() % 64);
    bytes.insert(at(), bytes.substr(from, length));
  } else {  // drop a slice
    const size_t from = at();
    bytes.erase(from, std::min<size_t>(bytes.size() - from, random() % 64));
  }
}

TEST(ZipFuzz, DamagedArchivesNeitherCrashNorEscape) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  const std::vector<std::string> base = seeds();
  std::mt19937 random(20240611);
  TempDir dir{"varnoke-fuzz"};
  const fs::path stage = dir / "stage";
  int opened = 0;
  int iterations = 0;
  for (; iterations < 40000 && std::chrono::steady_clock::now() < deadline; ++iterations) {
    std::string bytes = base[iterations % base.size()];
    const int rounds = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < rounds; ++r) mutate(bytes, random);
    auto archive = installer::ZipArchive::open(std::move(bytes));
    if (!archive) continue;
    ++opened;
    // Results are dropped because an error is a valid answer to damage. The sink stops at 1 MiB,
    // which bounds the time spent on an entry that inflates far beyond its archive.
    for (const installer::ZipEntry& entry : archive->entries()) {
      size_t total = 0;
      (void)archive->read(entry, [&](std::string_view chunk) {
        total += chunk.size();
        return total < (1u << 20);
      });
      (void)entry.safe_name();
    }
    // Unpack a share of them (those that stay small on disk).
    bool small = true;
    for (const installer::ZipEntry& entry : archive->entries())
      small = small && entry.size < (1u << 20);
    // Three seeds and a share of one in four have no common factor, so each seed gets its turn:
    // iteration 0 takes seed 0, 4 takes seed 1, 8 takes seed 2.
    if (iterations % 4 != 0 || !small) continue;
    fs::remove_all(stage);
    fs::create_directories(stage / "version");
    fs::create_directories(stage / "modules");
    (void)installer::unpack_version_archive(*archive, stage / "version", stage / "version");
    (void)installer::unpack_php_archive(
        *archive, "8.2.0",
        {stage / "version", stage / "modules", stage / "version", stage / "modules"});
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      ASSERT_EQ(entry.path().filename(), "stage") << "written beside the target";
    }
    for (const auto& entry : fs::directory_iterator(stage)) {
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(name == "version" || name == "modules") << name;
    }
  }
  // Were every archive refused, the loop would pass without having tested any entry.
  EXPECT_GT(opened, 0);
  std::printf("fuzz: %d mutated archives, %d opened\n", iterations, opened);
}

}  // namespace
}  // namespace varnoke::test
