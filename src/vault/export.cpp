#include "vault/export.h"

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "vault/sealing.h"
#include "vault/store.h"

namespace varnoke::vault {

Result<std::string> export_servers_encrypted(const base::Context& app, std::string password) {
  auto config = load_server_config(app);
  if (!config) return config.take_error();
  std::vector<ServerCredential> servers = std::move(config->servers);
  // A backup without the secrets it should hold is refused, never answered.
  if (auto opened = unseal_secrets(app, servers); !opened) return opened.take_error();
  auto sealed = encrypt_with_master_password(dump_compact(list_json(servers)), password);
  if (!sealed) return make_error("Lỗi mã hóa dữ liệu xuất");
  return std::move(*sealed);
}

Result<std::string> import_servers_encrypted(const base::Context& app, std::string encrypted_data,
                                             std::string password) {
  auto plain = decrypt_with_master_password(encrypted_data, password);
  if (!plain) return make_error("Sai Mật khẩu Master hoặc dữ liệu không hợp lệ");
  auto imported = server_list_from_text(*plain);
  if (!imported) return make_error("Dữ liệu không đúng định dạng: " + imported.error());
  for (ServerCredential& server : *imported) {
    server.id = new_server_id();
    for (std::optional<std::string>* secret : {&server.password, &server.ssh_key}) {
      auto sealed = seal_for_store(app, *secret);
      if (!sealed) return sealed.take_error();
      *secret = std::move(*sealed);
    }
  }
  const size_t count = imported->size();
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    for (ServerCredential& server : *imported) config.servers.push_back(std::move(server));
    return "Đã import thành công " + std::to_string(count) + " máy chủ";
  });
}

Result<std::string> read_text_file(std::string path) {
  auto bytes = base::read_regular_file(path, kTextFileLimit);
  if (!bytes) return bytes;
  if (!base::is_valid_utf8(*bytes)) return make_error(std::string(base::kInvalidUtf8Text));
  return bytes;
}

Status write_text_file(std::string path, std::string content) {
  // Through a temporary file, so that a stop halfway never leaves a mix of
  // the old and the new text; a new file is private, as an export holds every
  // server's secrets.
  return base::write_file_atomic(path, content, base::NewFileMode{0600});
}

}  // namespace varnoke::vault
