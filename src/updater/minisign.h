#pragma once

#include <string_view>

#include "base/result.h"

// Verification of minisign signatures (Ed25519; the prehashed form "ED" over
// the BLAKE2b-512 digest and the legacy form "Ed" over the bytes themselves)
// against a public key. Key and signature arrive as the base64 text of a
// minisign public-key file and of a signature file.
namespace varnoke::updater {

inline constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr const char* kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr const char* kOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr const char* kVerificationFailed = "The signature verification failed";

// Checks that `data` is signed by the key, and that the trusted comment is
// too (the global signature). Fails with the texts above, or with the base64
// decoder's text, or with a text that quotes an undecodable signature.
Status verify_minisign(std::string_view data, std::string_view public_key_base64,
                       std::string_view signature_base64);

}  // namespace varnoke::updater
