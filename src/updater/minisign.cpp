/*
 * Checks a minisign signature by decoding both base64 texts into lines, cutting the fixed-size
 * binary fields out of them and running two Ed25519 verifications through OpenSSL. Parsing comes
 * first and fails with its own texts, so the verifications see only fields of the expected length.
 * The key ids are compared before any hashing is done. Success needs both verifications: one over
 * the data or its digest, one over the signature together with its trusted comment.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"

namespace varnoke::updater {
namespace {

constexpr size_t kKeyIdSize = 8;
constexpr size_t kSignatureSize = 64;
constexpr size_t kPublicKeySize = 32;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::string key_id;
  std::string key;
};

// What is kept of a signature file; its first line is skipped unread. The key id and both
// signatures are raw bytes, and the trusted comment is stored without its prefix.
struct Signature {
  bool prehashed = false;
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

// The lines of a text, each without its LF or CR LF (a last line without a
// LF loses its CR too).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = base::split_lines(text);
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

// The base64 text of a file, decoded into the file's text.
Result<std::string> file_text(std::string_view base64_text) {
  auto bytes = base::base64_decode(base64_text);
  if (!bytes) return bytes.take_error();
  if (!base::is_valid_utf8(*bytes)) {
    return make_error("The signature " + std::string(base64_text) +
                      " could not be decoded: it must be the base64 text of the signature file, "
                      "given as one string");
  }
  return std::move(*bytes);
}

// One line of base64 that must give exactly `size` bytes.
Result<std::string> line_bytes(std::string_view line, size_t size) {
  auto bytes = base::base64_decode(line);
  if (!bytes || bytes->size() != size) return make_error(kInvalidEncoding);
  return std::move(*bytes);
}

// The two-byte algorithm tag: "Ed" (legacy) or "ED" (prehashed).
Result<bool> read_tag(std::string_view bytes) {
  // Both bytes are read without a size check, so callers pass only what line_bytes has measured.
  if (bytes[0] != 'E') return make_error(kInvalidEncoding);
  if (bytes[1] == 'd') return false;
  if (bytes[1] == 'D') return true;
  return make_error(kUnsupportedAlgorithm);
}

Result<PublicKey> read_public_key(std::string_view base64_text) {
  auto text = file_text(base64_text);
  if (!text) return text.take_error();
  // The lines are views into `text`, which therefore has to outlive them.
  auto lines = lines_of(*text);
  if (lines.size() < 2) return make_error(kInvalidEncoding);
  // Two tag bytes, 8 of key id and 32 of key make 42. The tag must be a known one, but which of
  // the two is dropped: the signature's tag alone decides about hashing.
  auto bytes = line_bytes(lines[1], 2 + kKeyIdSize + kPublicKeySize);
  if (!bytes) return bytes.take_error();
  if (auto tag = read_tag(*bytes); !tag) return tag.take_error();
  return PublicKey{bytes->substr(2, kKeyIdSize), bytes->substr(2 + kKeyIdSize)};
}

Result<Signature> read_signature(std::string_view base64_text) {
  auto text = file_text(base64_text);
  if (!text) return text.take_error();
  auto lines = lines_of(*text);
  if (lines.size() < 4) return make_error(kInvalidEncoding);
  // 2 + 8 + 64 = 74 bytes: the tag at 0, the key id at 2, the signature from 10 to the end.
  auto bytes = line_bytes(lines[1], 2 + kKeyIdSize + kSignatureSize);
  if (!bytes) return bytes.take_error();
  auto prehashed = read_tag(*bytes);
  if (!prehashed) return prehashed.take_error();
  if (!lines[2].starts_with(kTrustedPrefix)) return make_error(kInvalidEncoding);
  auto global = line_bytes(lines[3], kSignatureSize);
  if (!global) return global.take_error();
  Signature s;
  s.prehashed = *prehashed;
  s.key_id = bytes->substr(2, kKeyIdSize);
  s.signature = bytes->substr(2 + kKeyIdSize);
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  s.global_signature = std::move(*global);
  return s;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.key.data()),
      key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing; for the same reason the message goes
  // in whole, in one call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

}  // namespace

Status verify_minisign(std::string_view data, std::string_view public_key_base64,
                       std::string_view signature_base64) {
  auto key = read_public_key(public_key_base64);
  if (!key) return key.take_error();
  auto sig = read_signature(signature_base64);
  if (!sig) return sig.take_error();
  if (sig->key_id != key->key_id) return make_error(kOtherKey);

  // Declared out here because the verification below takes a view of it; when unset, the data's
  // own bytes are verified.
  std::optional<std::string> digest;
  if (sig->prehashed) {
    digest = blake2b512(data);
    if (!digest) return make_error(kVerificationFailed);
  }
  if (!ed25519_verify(*key, sig->signature, digest ? std::string_view(*digest) : data))
    return make_error(kVerificationFailed);
  // The signed message is the 64 signature bytes followed directly by the comment, so a comment of
  // 20 bytes gives 84. A changed comment fails here even when the data's signature matched.
  if (!ed25519_verify(*key, sig->global_signature, sig->signature + sig->trusted_comment))
    return make_error(kVerificationFailed);
  return unit;
}

}  // namespace varnoke::updater
