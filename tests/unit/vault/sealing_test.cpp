// Sealing of secrets: the sealed form, tampered and ill-formed texts, the two
// keys, the machine key file, and a cross-check with an independent AES-GCM
// implementation (Python's cryptography package).
#include "vault/sealing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/base64.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::vault {
namespace {

// Counts the key bytes up from first, so fixed_key(7) holds 7, 8 and so on to 38. Equal arguments
// give equal keys, without a key file.
SealKey fixed_key(unsigned char first) {
  std::array<unsigned char, SealKey::kSize> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return SealKey(bytes);
}

std::string hex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    // The high four bits come first, so byte 0x1f becomes "1f", the order that Python's
    // bytes.fromhex reads.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Runs a Python program with Debian's own interpreter (which has the
// cryptography package); answers its standard output.
std::string python(const std::string& program, const std::vector<std::string>& args) {
  platform::Command command{"/usr/bin/python3", {"-c", program}};
  for (const auto& a : args) command.args.push_back(a);
  auto done = platform::run(command, {.input = std::nullopt, .timeout = std::chrono::seconds(30)});
  // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value. After
  // a failed start the answer is the empty text, and the caller's own checks fail too.
  EXPECT_TRUE(done && done->success()) << (done ? done->err : done.error());
  return done ? done->out : std::string();
}

TEST(Sealing, SealedFormAndRoundTrip) {
  const SealKey key = fixed_key(1);
  // The empty text has no sealed form, so a caller must test the result before dereferencing it.
  EXPECT_EQ(seal(key, ""), std::nullopt);
  auto a = seal(key, "abc");
  auto b = seal(key, "abc");
  ASSERT_TRUE(a && b);
  // Equal texts must seal differently: AES-GCM loses its protection when a nonce is used twice
  // under one key.
  EXPECT_NE(*a, *b);
  // The sealed bytes are a 12-byte nonce, the ciphertext and a 16-byte tag: 12 + 3 + 16 = 31,
  // which base64 writes as 11 groups of four characters.
  EXPECT_EQ(a->size(), 44u);
  EXPECT_EQ(unseal(key, *a), "abc");
  EXPECT_EQ(unseal(key, *b), "abc");
  for (size_t n : {1u, 2u, 3u, 17u, 1000u}) {
    const std::string plain(n, 'x');
    auto sealed = seal(key, plain);
    ASSERT_TRUE(sealed);
    // Adding 2 before the division rounds up to whole base64 groups: n = 17 gives (28 + 17 + 2) /
    // 3 = 15 groups, so 60 characters.
    EXPECT_EQ(sealed->size(), 4 * ((28 + n + 2) / 3));
    EXPECT_EQ(base::base64_decode(*sealed)->size(), 28 + n);
    EXPECT_EQ(unseal(key, *sealed), plain);
  }
  const std::string vietnamese = "Mật khẩu \xF0\x9F\x94\x91\n";
  EXPECT_EQ(unseal(key, *seal(key, vietnamese)), vietnamese);
}

TEST(Sealing, TamperedAndIllFormedTextsAreAbsent) {
  const SealKey key = fixed_key(1);
  const std::string good = *seal(key, "secret password");  // 43 bytes: one "=" of padding
  ASSERT_EQ(good.back(), '=');
  // Puts 'A' at the position, or 'B' where an 'A' already stands, so the text is changed whatever
  // the nonce made of it.
  auto flip = [&](size_t i) {
    std::string t = good;
    t[i] = t[i] == 'A' ? 'B' : 'A';
    return t;
  };
  // Repeats one byte n times. The sizes used lie around 12, the nonce alone, and 28, nonce and tag
  // together, below which nothing can be opened.
  auto encode_random = [](size_t n) { return base::base64_encode(std::string(n, '\x5a')); };
  struct Case {
    const char* what;
    std::string text;
  };
  // The nonce fills characters 0 to 15 and the 15 ciphertext bytes fill 16 to 35, so positions 0
  // and 20 each hit one part. "Cut short" drops a whole base64 group: the remaining 56 characters
  // still decode, to 42 bytes, so the refusal has to come from the tag check.
  const std::vector<Case> cases{
      {"nonce changed", flip(0)},
      {"ciphertext changed", flip(20)},
      {"tag changed", flip(good.size() - 3)},
      {"cut short", good.substr(0, good.size() - 4)},
      {"padding removed", good.substr(0, good.size() - 1)},
      {"surplus padding", good + "="},
      {"line break appended", good + "\n"},
      {"space in front", " " + good},
      {"outside the alphabet", good.substr(0, 8) + "-" + good.substr(9)},
      {"url-safe alphabet", good.substr(0, 8) + "_" + good.substr(9)},
      {"empty", ""},
      {"12 bytes", encode_random(12)},
      {"11 bytes", encode_random(11)},
      {"13 bytes", encode_random(13)},
      {"27 bytes", encode_random(27)},
      {"28 bytes, wrong tag", encode_random(28)},
      {"40 bytes, wrong tag", encode_random(40)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unseal(key, c.text), std::nullopt) << c.what;
  }
  // The untouched text still opens, which shows that the refusals above come from the changes and
  // not from the key.
  EXPECT_EQ(unseal(key, good), "secret password");
}

// Seals one text under three keys, the machine's, a master password's and the empty password's,
// then tries each result with the others. The empty password is a key of its own, not a way round
// encryption.
TEST(Sealing, KeysDoNotOpenEachOthersTexts) {
  test::TempDir dir("varnoke-seal");
  auto machine = machine_key_in(dir.path());
  ASSERT_TRUE(machine) << machine.error();
  const std::string by_machine = *seal(*machine, "pw");
  const std::string by_master = *encrypt_with_master_password("pw", "master");
  const std::string by_empty = *encrypt_with_master_password("pw", "");

  EXPECT_EQ(unseal(*machine, by_machine), "pw");
  EXPECT_EQ(decrypt_with_master_password(by_machine, "master"), std::nullopt);
  EXPECT_EQ(decrypt_with_master_password(by_machine, ""), std::nullopt);

  EXPECT_EQ(decrypt_with_master_password(by_master, "master"), "pw");
  EXPECT_EQ(decrypt_with_master_password(by_master, "Master"), std::nullopt);
  EXPECT_EQ(decrypt_with_master_password(by_master, ""), std::nullopt);
  EXPECT_EQ(unseal(*machine, by_master), std::nullopt);

  EXPECT_EQ(decrypt_with_master_password(by_empty, ""), "pw");
  EXPECT_EQ(decrypt_with_master_password(by_empty, " "), std::nullopt);
  EXPECT_EQ(unseal(*machine, by_empty), std::nullopt);

  // Another data folder is another machine.
  test::TempDir other("varnoke-seal");
  EXPECT_EQ(unseal(*machine_key_in(other.path()), by_machine), std::nullopt);
}

TEST(MachineKey, MadeOncePrivateAndNeverReplaced) {
  test::TempDir dir("varnoke-seal");
  const fs::path file = dir / std::string(kMachineKeyFileName);
  auto first = machine_key_in(dir.path());
  ASSERT_TRUE(first) << first.error();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits, so
  // any extra bit fails the test.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const std::string bytes = test::read_file(file);
  auto second = machine_key_in(dir.path());
  ASSERT_TRUE(second);
  // The second call must read the stored key: a new one would make everything sealed under the
  // first unreadable.
  EXPECT_EQ(hex(first->data(), 32), hex(second->data(), 32));
  EXPECT_EQ(test::read_file(file), bytes);
  // Only the key file is left behind, no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A damaged key file is an error and stays as it is.
  for (const std::string& damaged : {std::string(31, 'k'), std::string(33, 'k'), std::string()}) {
    // One byte short, one too long, and empty. The empty file matters most: it must not pass for a
    // missing one and be filled with a new key.
    test::write_file(file, damaged);
    auto key = machine_key_in(dir.path());
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().find("32"), std::string::npos) << key.error();
    EXPECT_EQ(test::read_file(file), damaged);
  }
}

TEST(Sealing, AgreesWithAnIndependentImplementation) {
  const SealKey key = fixed_key(7);
  // Hex, because a program argument cannot carry a zero byte, which a raw key may contain.
  const std::string key_hex = hex(key.data(), 32);
  const std::string plain = "Hà Nội pässwörd";
  const std::string ours = *seal(key, plain);
  // Python opens ours, and seals two texts for us: a plain one and the empty text.
  const std::string program = R"(
import base64, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex(sys.argv[1])
raw = base64.b64decode(sys.argv[2], validate=True)
print(AESGCM(key).decrypt(raw[:12], raw[12:], None).decode('utf-8'))
for text in (b'from python', b'', b'\xff\xfe'):
    nonce = bytes(range(12))
    print(base64.b64encode(nonce + AESGCM(key).encrypt(nonce, text, None)).decode())
)";
  const std::string out = python(program, {key_hex, ours});
  std::vector<std::string> lines;
  size_t start = 0;
  // Takes only lines ended by a newline, as Python's print ends each of its four; text after the
  // last newline would be dropped.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0], plain);
  EXPECT_EQ(unseal(key, lines[1]), "from python");
  EXPECT_EQ(base::base64_decode(lines[2])->size(), 28u);
  EXPECT_EQ(unseal(key, lines[2]), "");            // nonce and tag alone: the empty text
  // The tag of this text is right, so decryption succeeds and the refusal comes from the check of
  // the opened bytes.
  EXPECT_EQ(unseal(key, lines[3]), std::nullopt);  // not UTF-8

  // The master-password key is SHA-256 of the password.
  const std::string by_master = *encrypt_with_master_password("exported", "pa55");
  const std::string master_program = R"(
import base64, hashlib, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
raw = base64.b64decode(sys.argv[1], validate=True)
key = hashlib.sha256(sys.argv[2].encode()).digest()
print(AESGCM(key).decrypt(raw[:12], raw[12:], None).decode())
)";
  // The expected newline is the one print adds; the sealed text itself has none.
  EXPECT_EQ(python(master_program, {by_master, "pa55"}), "exported\n");
}

}  // namespace
}  // namespace varnoke::vault
