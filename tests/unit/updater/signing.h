#pragma once

#include <string>

#include "support/temp_dir.h"

namespace varnoke::test {

// A minisign key pair made by Debian's minisign for one test (no password;
// the secret key lives only in the test's temporary folder).
class SigningKey {
 public:
  SigningKey();
  // The base64 text of the public-key file, as the updater takes it.
  const std::string& public_key() const { return public_key_; }
  // The base64 text of the signature file of `data`: prehashed ("ED") by
  // default, the legacy form ("Ed") when `legacy`.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:package") const;

 private:
  TempDir dir_;
  std::string public_key_;
};

}  // namespace varnoke::test
