#pragma once

#include <string>

#include "base/context.h"
#include "base/result.h"

// Moving the vault to another computer: the whole server list with its
// secrets in the clear, sealed under a master password typed by the user, and
// the way back in. Plus the two whole-file text commands the vault screen
// saves and opens export files with.
namespace varnoke::vault {

// The sealed export: the compact JSON list of every server (plain password
// and key, null where none is stored or it does not unseal here) sealed under
// the master password. Groups are not exported.
Result<std::string> export_servers_encrypted(const base::Context& ctx, std::string password);

// Appends the servers of an export, each with a new id and its secrets sealed
// again under this computer's key.
Result<std::string> import_servers_encrypted(const base::Context& ctx, std::string encrypted_data,
                                             std::string password);

// The whole file as UTF-8 text; the system's text on failure.
Result<std::string> read_text_file(std::string path);
// Creates or truncates the file and writes the text (no folder is made).
Status write_text_file(std::string path, std::string content);

}  // namespace varnoke::vault
