// The store operations other features use: the lookup of a server with its
// secrets unsealed, and changes made from many threads at once.
#include "vault/store.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/folder_context.h"
#include "support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault.h"

namespace fs = std::filesystem;

namespace varnoke::vault {
namespace {

using test::FolderContext;

ServerCredential server(const std::string& name, std::optional<std::string> password) {
  return ServerCredential{"",          name, "h", 22, "ssh", "u", std::nullopt, std::move(password),
                          std::nullopt};
}

TEST(VaultStore, FindServerUnsealsItsSecrets) {
  test::TempDir dir("varnoke-store");
  FolderContext ctx(dir / "data");
  ASSERT_TRUE(add_server(ctx, server("a", "pw-a")));
  ASSERT_TRUE(add_server(ctx, server("b", std::nullopt)));
  const ServerConfig config = load_server_config(ctx).value();
  ASSERT_EQ(config.servers.size(), 2u);

  auto a = find_server(ctx, config.servers[0].id);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->server.name, "a");
  EXPECT_EQ(a->password, "pw-a");
  EXPECT_EQ(a->ssh_key, "");
  EXPECT_EQ(a->server.password, std::nullopt);  // the sealed text does not travel

  auto b = find_server(ctx, config.servers[1].id);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->password, "");
  EXPECT_EQ(find_server(ctx, "nope").error(), kServerNotFound);

  // Without its machine key the secret is an error naming the server, never
  // an empty password; a server without secrets is found as before.
  const fs::path key = dir / "data" / std::string(kMachineKeyFileName);
  fs::remove(key);
  auto lost = find_server(ctx, config.servers[0].id);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(),
            "Không mở được mật khẩu hoặc khóa SSH đã lưu của máy chủ \"a\": khóa máy " +
                key.string() + " không còn");
  EXPECT_TRUE(find_server(ctx, config.servers[1].id));
  EXPECT_FALSE(fs::exists(key));
}

TEST(VaultStore, ChangesFromManyThreadsAllLand) {
  test::TempDir dir("varnoke-store");
  FolderContext ctx(dir / "data");
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back(
        [&ctx, i] { EXPECT_TRUE(add_server(ctx, server("s" + std::to_string(i), "pw"))); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_server_config(ctx).value().servers.size(), 50u);
}

}  // namespace
}  // namespace varnoke::vault
