#pragma once

#include <cstddef>
#include <string>

#include "base/context.h"
#include "base/result.h"

// Moving the vault to another computer: the whole server list with its
// secrets in the clear, sealed under a master password typed by the user, and
// the way back in. Plus the two whole-file text commands the vault screen
// saves and opens export files with.
namespace varnoke::vault {

// The sealed export: the compact JSON list of every server (plain password
// and key, null where none is stored) sealed under the master password.
// Groups are not exported. A stored secret that does not unseal here is an
// error naming the servers concerned: a backup without them is never made.
Result<std::string> export_servers_encrypted(const base::Context& app, std::string password);

// Appends the servers of an export, each with a new id and its secrets sealed
// again under this computer's key.
Result<std::string> import_servers_encrypted(const base::Context& app, std::string encrypted_data,
                                             std::string password);

// The most read_text_file reads: far above any export of a vault.
inline constexpr size_t kTextFileLimit = size_t{16} << 20;

// The whole file as UTF-8 text; the system's text on failure. Only a regular
// file of at most kTextFileLimit bytes is read.
Result<std::string> read_text_file(std::string path);
// Replaces the file whole with the text, atomically (no folder is made); an
// existing file keeps its mode, a new one is made 0600.
Status write_text_file(std::string path, std::string content);

}  // namespace varnoke::vault
