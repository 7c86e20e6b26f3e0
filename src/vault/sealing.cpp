/*
 * Seals short texts with AES-256-GCM and keeps the key that protects secrets stored on this
 * computer. seal and unseal do the cipher work for two kinds of key: the machine key, read from a
 * file in the data folder, and a key derived from a master password. Storing a secret may create
 * the machine key file, but opening one never does. Before a key is made, machine_key looks
 * through the stored servers, since secrets sealed under a lost key could not be opened with a new
 * one.
 */
#include "vault/sealing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "base/base64.h"
#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "vault/store.h"

namespace fs = std::filesystem;

namespace varnoke::vault {
namespace {

// Sealed bytes are nonce, ciphertext, tag, then base64 over the whole. 12 is also the nonce length
// OpenSSL assumes for GCM, which is why none is set below.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Wipes a buffer that held plain text or key bytes.
struct Wiped {
  std::string bytes;
  // OPENSSL_cleanse, because a plain memset on memory about to be freed may be optimised away.
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Reads the key file; nothing when it does not exist.
Result<std::optional<SealKey>> read_key_file(const fs::path& path) {
  const auto unreadable = [&](const base::IoError& error) -> Error {
    return make_error("Không đọc được khóa máy " + path.string() + ": " + error.text());
  };
  const auto damaged = [&]() -> Error {
    return make_error("Khóa máy " + path.string() + " hỏng: cần đúng " +
                      std::to_string(SealKey::kSize) + " byte");
  };
  // Non-blocking: a named pipe in its place is told apart at once, unread.
  auto fd = base::open_file(path, {.follow_links = false, .nonblocking = true});
  // Just a missing file counts as "no key". Any other failure, a symbolic link included, is an
  // error, so callers do not go on to make a key.
  if (!fd) {
    if (fd.error().code == ENOENT) return std::optional<SealKey>();
    return unreadable(fd.error());
  }
  auto info = base::file_info(fd->get());
  if (!info) return unreadable(info.error());
  // Checked on the open descriptor, so the file examined is the file read. The count is tested
  // again below in case the file shrinks in between.
  if (!info->is_regular() || info->size != SealKey::kSize) return damaged();
  SealKey key;
  auto got = base::read_up_to(fd->get(), reinterpret_cast<char*>(key.data()), SealKey::kSize);
  if (!got) return unreadable(got.error());
  if (*got != SealKey::kSize) return damaged();
  return std::optional<SealKey>(key);
}

// Makes the key file: the bytes go to a private temporary file first, which is
// then linked under the real name, so no reader ever sees a partial key and an
// existing key (another process's, made meanwhile) is never replaced.
Status create_key_file(const fs::path& path) {
  SealKey key;
  if (RAND_bytes(key.data(), SealKey::kSize) != 1) {
    return make_error("Không tạo được khóa máy: bộ sinh số ngẫu nhiên lỗi");
  }
  const auto failed = [&](const base::IoError& error) -> Error {
    return make_error("Không tạo được khóa máy " + path.string() + ": " + error.text());
  };
  // Beside the real name, because a hard link cannot cross file systems.
  auto temporary = base::create_temporary_beside(path, 0600);
  if (!temporary) return failed(temporary.error());
  const auto bytes = std::string_view(reinterpret_cast<const char*>(key.data()), SealKey::kSize);
  base::IoStatus done = base::set_mode(temporary->fd.get(), 0600);
  if (done) done = base::write_all(temporary->fd.get(), bytes);
  if (done) done = base::sync_and_close(temporary->fd);
  // Linked, not renamed: a key made meanwhile stays.
  if (done) {
    done = base::link_file(temporary->path, path);
    // Another process made the key first. That counts as done: machine_key_in reads the file again
    // and takes that key.
    if (!done && done.error().code == EEXIST) done = unit;
  }
  (void)base::remove_file(temporary->path);
  if (!done) return failed(done.error());
  return unit;
}

}  // namespace

SealKey::~SealKey() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

std::optional<std::string> seal(const SealKey& key, std::string_view plain) {
  // OpenSSL takes lengths as int, so the whole sealed size must fit in one. Empty text is refused,
  // not sealed.
  if (plain.empty() || plain.size() > static_cast<size_t>(INT_MAX) - kNonceSize - kTagSize) {
    return std::nullopt;
  }
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // A fresh nonce for each call, as GCM breaks down when one repeats under the same key. It is
  // stored in front for unseal to read.
  if (RAND_bytes(out, kNonceSize) != 1) return std::nullopt;
  CipherCtx c(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  // GCM output is as long as its input, and the tag exists only after the final step. For 5 bytes
  // of text the ciphertext starts at 12, the tag at 17, and the total is 33.
  if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) != 1 ||
      EVP_EncryptUpdate(c.get(), out + kNonceSize, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), out + kNonceSize + length, &final_length) != 1 ||
      static_cast<size_t>(length + final_length) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out + kNonceSize + plain.size()) != 1) {
    return std::nullopt;
  }
  return base::base64_encode(sealed);
}

std::optional<std::string> unseal(const SealKey& key, std::string_view sealed) {
  auto bytes = base::base64_decode(sealed);
  // Without this minimum of 28 bytes the subtraction below would wrap around.
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes->data());
  const size_t cipher_size = bytes->size() - kNonceSize - kTagSize;
  if (cipher_size > static_cast<size_t>(INT_MAX)) return std::nullopt;
  // Holds text not yet verified until the final step passes; every return wipes it, so the caller
  // gets a copy.
  Wiped plain{std::string(cipher_size, '\0')};
  auto* out = reinterpret_cast<unsigned char*>(plain.bytes.data());
  CipherCtx c(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  std::array<unsigned char, kTagSize> tag{};
  std::copy(in + kNonceSize + cipher_size, in + bytes->size(), tag.begin());
  // The tag must be set before the final step, which compares it. A wrong key or a changed byte
  // fails there.
  if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) != 1 ||
      EVP_DecryptUpdate(c.get(), out, &length, in + kNonceSize, static_cast<int>(cipher_size)) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) !=
          1 ||
      EVP_DecryptFinal_ex(c.get(), out + length, &final_length) != 1 ||
      static_cast<size_t>(length + final_length) != cipher_size) {
    return std::nullopt;
  }
  if (!base::is_valid_utf8(plain.bytes)) return std::nullopt;
  return std::string(plain.bytes);
}

SealKey password_key(std::string_view password) {
  std::array<unsigned char, SealKey::kSize> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest.data());
  SealKey key(digest);
  OPENSSL_cleanse(digest.data(), digest.size());
  return key;
}

Result<SealKey> machine_key_in(const fs::path& data_dir) {
  const fs::path path = data_dir / kMachineKeyFileName;
  // The first round may create the file; the second reads back whichever key stands there, so the
  // key returned is the one on disk, even if another process made it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto existing = read_key_file(path);
    if (!existing) return existing.take_error();
    if (*existing) return **existing;
    if (auto made = create_key_file(path); !made) return made.take_error();
  }
  return make_error("Không tạo được khóa máy " + path.string());
}

Result<std::optional<SealKey>> existing_machine_key_in(const fs::path& data_dir) {
  return read_key_file(data_dir / kMachineKeyFileName);
}

Result<fs::path> machine_key_path(const base::Context& app) {
  auto dir = app.ensure_data_dir();
  if (!dir) return dir.take_error();
  return *dir / kMachineKeyFileName;
}

Result<SealKey> machine_key(const base::Context& app) {
  auto dir = app.ensure_data_dir();
  if (!dir) return dir.take_error();
  auto existing = existing_machine_key_in(*dir);
  if (!existing) return existing.take_error();
  if (*existing) return **existing;
  // A new key is made only when no stored secret would be orphaned by it; a
  // vault that cannot be read cannot tell, so no key is made then.
  auto config = load_server_config(app);
  if (!config) return config.take_error();
  const std::vector<std::string> orphaned = servers_with_secrets(*config);
  if (!orphaned.empty()) {
    return make_error("Khóa máy " + (*dir / kMachineKeyFileName).string() + " không còn, mà " +
                      server_names_text(orphaned) +
                      " còn mật khẩu hoặc khóa SSH mã hóa bằng khóa đó: hãy chép lại file khóa "
                      "cũ vào chỗ này, hoặc xóa các máy chủ đó rồi thêm lại");
  }
  return machine_key_in(*dir);
}

std::optional<std::string> encrypt_local_secret(const base::Context& app, std::string_view plain) {
  if (plain.empty()) return std::nullopt;
  auto key = machine_key(app);
  if (!key) return std::nullopt;
  return seal(*key, plain);
}

// Works with the existing key alone: a new one could not open anything sealed earlier.
std::optional<std::string> decrypt_local_secret(const base::Context& app, std::string_view sealed) {
  auto dir = app.ensure_data_dir();
  if (!dir) return std::nullopt;
  auto key = existing_machine_key_in(*dir);
  if (!key || !*key) return std::nullopt;
  return unseal(**key, sealed);
}

// Tests the shape without a key: valid base64 with at least one byte of ciphertext, so 29 decoded
// bytes pass and 28 do not.
bool looks_sealed(std::string_view text) {
  auto bytes = base::base64_decode(text);
  return bytes && bytes->size() > kNonceSize + kTagSize;
}

std::optional<std::string> encrypt_with_master_password(std::string_view plain,
                                                        std::string_view password) {
  return seal(password_key(password), plain);
}

// A wrong password and damaged data both give nothing and cannot be told apart here.
std::optional<std::string> decrypt_with_master_password(std::string_view sealed,
                                                        std::string_view password) {
  return unseal(password_key(password), sealed);
}

}  // namespace varnoke::vault
