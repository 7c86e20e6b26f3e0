#pragma once

// The root-password store varnoke_db.json: one member per MySQL major
// version (see mysql_root_password_key), each value the empty text (no
// password) or the password sealed under the machine key. Members the
// program does not own stay as they are. The file is written whole
// (atomically, mode 0600) with every object's members in ascending byte
// order, a two-space indent and no final line break.

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace varnoke::db_admin {

inline constexpr std::string_view kPasswordStoreFileName = "varnoke_db.json";

// The written form of a store value: members of every object in ascending
// byte order of their keys, two-space indent, no line break at the end.
std::string store_text(const Json& value);

// The store text after setting `key` to `value`, from the current file
// content (nothing: no file). A content that is not UTF-8 JSON counts as no
// store: `replaces_unusable` tells the caller to set it aside first. A JSON
// value that is not an object cannot hold a password: an error, and the
// file stays as it is.
struct StoreUpdate {
  std::string text;
  bool replaces_unusable = false;
};
Result<StoreUpdate> update_store_text(const std::optional<std::string>& current,
                                      const std::string& key, const std::string& value);

// The text stored under `key` in the store content, as it stands (sealed or
// not). Nothing for a content that is not a UTF-8 JSON object, a missing
// key, a value that is not a text, and the empty text.
std::optional<std::string> stored_text(std::string_view content, const std::string& key);

// Records `password` for the version: the empty text as it is, any other
// text sealed under the machine key. The error names what failed (no data
// folder, an unreadable store, a store that is not an object, no machine
// key, the write); nothing is written then.
Status store_root_password(const base::Context& app, std::string_view version,
                           std::string_view password);

// Whether a password for the version can be sealed: the machine key is
// there, or it can be made (it is made then) without leaving secrets sealed
// under the key that is gone unreadable for good: the vault's, or other
// versions' passwords in this store. The error names the key file and those
// passwords, and what to do.
Status check_password_sealing(const base::Context& app, std::string_view version);

// Whether storing a password for the version would succeed as far as can be
// told without changing the store: it is readable and, when it parses, an
// object, and a new file can be made beside it.
Status check_root_password_store(const base::Context& app);

// clear_mysql_password_config: stores the empty text for the version, which
// must be an installed one (nothing is written otherwise).
Status clear_mysql_password_config(base::Context& app, const std::string& version);

}  // namespace varnoke::db_admin
