#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

// Sealing of secrets: AES-256-GCM with a fresh 12-byte nonce, carried as the
// standard padded base64 of nonce | ciphertext | tag (no header, no associated
// data). Every failure of sealing or unsealing is an absent result; nothing is
// logged.
//
// Two keys seal:
// - the machine key, for secrets stored on this computer (the server vault,
//   the MySQL password store): 32 random bytes kept in a key file of the data
//   folder (mode 0600), made once on first use and never rewritten;
// - the master-password key, for vault exports read on another computer: the
//   SHA-256 digest of the password's UTF-8 bytes.
namespace varnoke::vault {

// 32 key bytes, wiped when the key goes out of scope.
class SealKey {
 public:
  static constexpr size_t kSize = 32;
  SealKey() = default;
  explicit SealKey(const std::array<unsigned char, kSize>& bytes) : bytes_(bytes) {}
  ~SealKey();
  SealKey(const SealKey&) = default;
  SealKey& operator=(const SealKey&) = default;

  const unsigned char* data() const { return bytes_.data(); }
  unsigned char* data() { return bytes_.data(); }

 private:
  std::array<unsigned char, kSize> bytes_{};
};

// The sealed text of `plain` under `key`; absent for the empty text (and for a
// text beyond the cipher's length limit).
std::optional<std::string> seal(const SealKey& key, std::string_view plain);

// The plain text of a sealed text; absent when the text is not canonical
// padded base64, decodes to fewer than 28 bytes, fails its tag, or does not
// decrypt to UTF-8.
std::optional<std::string> unseal(const SealKey& key, std::string_view sealed);

// The key of a master password: SHA-256 of its bytes (the empty password too).
SealKey password_key(std::string_view password);

// The name of the machine key file in the data folder.
inline constexpr std::string_view kMachineKeyFileName = "machine.key";

// The machine key of the data folder `data_dir`: read from its key file, which
// is made (32 random bytes, 0600, published whole) when missing. An error when
// the file cannot be made or read, or does not hold exactly 32 bytes; an
// existing file is never replaced.
Result<SealKey> machine_key_in(const std::filesystem::path& data_dir);

// The machine key of the data folder as it is: nothing when its key file does
// not exist (none is made), an error when it cannot be read or is damaged.
Result<std::optional<SealKey>> existing_machine_key_in(const std::filesystem::path& data_dir);

// The path of the machine key file of the application's data folder.
Result<std::filesystem::path> machine_key_path(const base::Context& app);

// The machine key of the application's data folder, for sealing. A missing
// key file is made, unless the vault still holds secrets sealed under the key
// that is gone: a new key would leave them unreadable for good without a word,
// so that is an error naming the key file and those servers.
Result<SealKey> machine_key(const base::Context& app);

// Sealing under the machine key; absent when the key is unavailable or the
// text is empty. Unsealing never makes a key.
std::optional<std::string> encrypt_local_secret(const base::Context& app, std::string_view plain);
std::optional<std::string> decrypt_local_secret(const base::Context& app, std::string_view sealed);

// Whether a stored text has the form of a sealed one: the base64 of a nonce,
// a tag and at least one byte. A plain text of that very form cannot be told
// apart from one.
bool looks_sealed(std::string_view text);

// Sealing under the key of a master password.
std::optional<std::string> encrypt_with_master_password(std::string_view plain,
                                                        std::string_view password);
std::optional<std::string> decrypt_with_master_password(std::string_view sealed,
                                                        std::string_view password);

}  // namespace varnoke::vault
