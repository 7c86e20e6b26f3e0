/*
 * Runs verify_minisign on signature texts produced by SigningKey and on copies damaged in one
 * place. Keys and signatures are passed as base64 around a short text made of lines, so the
 * helpers undo that outer layer, pick out or swap a line by its zero-based index, and encode the
 * result again. Two keys are created once and shared by the tests: one signs, the other supplies a
 * public key that does not match. The table of refusals compares whole error texts, so a case
 * fails if the input is turned down for another reason than intended.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "signing.h"

namespace varnoke::updater {
namespace {

using test::SigningKey;

std::string b64(const std::string& s) {
  return base::base64_encode(s);
}
// Only for input known to decode, because the result is unwrapped without a check.
std::string unb64(const std::string& s) {
  return base::base64_decode(s).value();
}

// The text of a signature file with one of its lines replaced.
std::string with_line(const std::string& signature_b64, size_t index, const std::string& line) {
  std::string text = unb64(signature_b64);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // On a last line without a newline, end is npos; substr then clamps the huge count to the rest
    // of the text, and start jumps to the size to stop the loop.
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // at() throws for an index past the last line, so a replacement can't silently miss.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return b64(out);
}

// The index must name an existing line. In the cases below 1 is the signature, 2 the trusted
// comment and 3 the global signature.
std::string line_of(const std::string& signature_b64, size_t index) {
  std::string text = unb64(signature_b64);
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

class Minisign : public ::testing::Test {
 protected:
  // The keys are static because gtest builds a new fixture object for each test, and they have to
  // outlive it.
  static void SetUpTestSuite() {
    key_ = std::make_unique<SigningKey>();
    other_ = std::make_unique<SigningKey>();
  }
  static void TearDownTestSuite() {
    key_.reset();
    other_.reset();
  }
  static std::unique_ptr<SigningKey> key_;
  static std::unique_ptr<SigningKey> other_;
};
std::unique_ptr<SigningKey> Minisign::key_;
std::unique_ptr<SigningKey> Minisign::other_;

TEST_F(Minisign, AcceptsBothFormsFromMinisignItself) {
  const std::string package = "#!/bin/sh\necho installer\n";
  EXPECT_TRUE(verify_minisign(package, key_->public_key(), key_->sign(package)));
  EXPECT_TRUE(verify_minisign(package, key_->public_key(), key_->sign(package, true)));
  EXPECT_TRUE(verify_minisign("", key_->public_key(), key_->sign("")));
  // CR LF line ends read the same.
  std::string crlf = unb64(key_->sign(package));
  // After the insertion the newline sits at at + 1, so the search goes on from at + 2; starting
  // any earlier would find the same newline again without end.
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
    crlf.insert(at, "\r");
  EXPECT_TRUE(verify_minisign(package, key_->public_key(), b64(crlf)));
}

TEST_F(Minisign, RefusesWhatDoesNotHoldWithThePartsTexts) {
  const std::string package = "#!/bin/sh\necho installer\n";
  const std::string good = key_->sign(package);
  const std::string legacy = key_->sign(package, true);
  std::string altered = package;
  // Flips the lowest bit, turning the 'b' of "/bin" into 'c' and leaving the length alone.
  altered[3] ^= 1;
  // The line is base64 inside the outer base64, hence the second decode. Its first two bytes are
  // the algorithm tag: a wrong second byte is an unsupported algorithm, a wrong first byte an
  // invalid encoding.
  std::string sig_line = unb64(line_of(good, 1));
  std::string wrong_tag = sig_line;
  wrong_tag[1] = 'X';
  std::string not_e = sig_line;
  not_e[0] = 'e';
  std::string key_text = unb64(key_->public_key());
  // The key itself is on the second line, after the comment line.
  std::string key_line = key_text.substr(key_text.find('\n') + 1);
  key_line = key_line.substr(0, key_line.find('\n'));
  std::string key_bytes = unb64(key_line);
  key_bytes[1] = 'X';

  struct Case {
    const char* what;
    std::string data, key, signature, error;
  };
  // Each row departs from a valid set in one respect. The global signature of 63 bytes is one
  // short of an Ed25519 signature. The last two errors come from the base64 decoder: 36 is the
  // character code of '$', found at offset 3 of "abc$".
  const Case cases[] = {
      {"one byte altered", altered, key_->public_key(), good, kVerificationFailed},
      {"legacy, one byte altered", altered, key_->public_key(), legacy, kVerificationFailed},
      {"another key", package, other_->public_key(), good, kOtherKey},
      {"trusted comment altered", package, key_->public_key(),
       with_line(good, 2, "trusted comment: timestamp:2 file:package"), kVerificationFailed},
      {"trusted comment prefix missing", package, key_->public_key(),
       with_line(good, 2, "comment: timestamp:1 file:package"), kInvalidEncoding},
      {"global signature of the wrong length", package, key_->public_key(),
       with_line(good, 3, b64(std::string(63, 'x'))), kInvalidEncoding},
      {"signature line not base64", package, key_->public_key(), with_line(good, 1, "***"),
       kInvalidEncoding},
      {"unknown algorithm", package, key_->public_key(), with_line(good, 1, b64(wrong_tag)),
       kUnsupportedAlgorithm},
      {"tag not beginning with E", package, key_->public_key(), with_line(good, 1, b64(not_e)),
       kInvalidEncoding},
      {"missing lines", package, key_->public_key(),
       b64(unb64(good).substr(0, unb64(good).find("trusted"))), kInvalidEncoding},
      {"key of an unknown algorithm", package,
       b64(key_text.substr(0, key_text.find('\n') + 1) + b64(key_bytes) + "\n"), good,
       kUnsupportedAlgorithm},
      {"key without its key line", package, b64("untrusted comment: x\n"), good, kInvalidEncoding},
      {"signature not base64", package, key_->public_key(), "not base64!", "Invalid input length"},
      {"key not base64", package, "abc$", good, "Invalid symbol 36, offset 3."},
  };
  for (const Case& c : cases) {
    auto verified = verify_minisign(c.data, c.key, c.signature);
    // Stops at a wrongly accepted case, since error() may be read only from a failed result.
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error(), c.error) << c.what;
  }
}

TEST_F(Minisign, QuotesASignatureThatIsNotText) {
  // The explicit length keeps the zero byte and what follows; without it the string would end
  // after two bytes.
  const std::string binary = b64(std::string("\xff\xfe\x00\x01", 4));
  auto verified = verify_minisign("x", key_->public_key(), binary);
  ASSERT_FALSE(verified);
  // The message has to repeat the signature as it was given, still in base64, not the undecodable
  // bytes.
  EXPECT_NE(verified.error().find(binary), std::string::npos) << verified.error();
  EXPECT_NE(verified.error().find("base64"), std::string::npos) << verified.error();
}

}  // namespace
}  // namespace varnoke::updater
