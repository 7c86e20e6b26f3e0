#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "terminals/ssh_opening.h"
#include "terminals/ssh_session_store.h"

// SSH terminal sessions: an interactive shell on a remote server with a
// pseudo-terminal of type "xterm-256color", its output streamed to the
// windows as "ssh_output:{id}" events and ended by one "ssh_closed:{id}"
// when the server ends it or a read fails (none after ssh_disconnect).
namespace varnoke::terminals {

// Connects, checks the host key against the known-hosts file, logs in with
// the password, opens the shell at 220 columns by 50 rows and registers the
// session under `session_id` as a session of the window `caller`. Answers
// "Đã kết nối SSH tới {user}@{host}". When that window has closed while the
// connection was made, the connection is closed instead.
Result<std::string> ssh_connect(base::Context& app, const base::Caller& caller,
                                SshSessionStore& store, const std::string& session_id,
                                const std::string& host, uint16_t port, const std::string& username,
                                const std::string& password);

// The same for a vault server: its stored key first when it holds one, then
// its stored password (the empty text when none unseals on this machine).
Result<std::string> ssh_connect_by_server_id(base::Context& app, const base::Caller& caller,
                                             SshSessionStore& store, const std::string& session_id,
                                             const std::string& server_id);

// What both do once they know the login: reaches the shell through `opener`
// (open_shell; a test hands its own), words a failure with the terminal's
// rows, and registers the session.
Result<std::string> open_ssh_session(base::Context& app, const base::Caller& caller,
                                     SshSessionStore& store, const std::string& session_id,
                                     const remote::SshLogin& login, const ShellOpener& opener);

// Passes what the user typed to the remote shell. Refused while the
// session holds more than a few MiB the server has not taken.
Status ssh_write(SshSessionStore& store, const std::string& session_id, std::string data);

// Asks the server for a new terminal size.
Status ssh_resize(SshSessionStore& store, const std::string& session_id, uint32_t cols,
                  uint32_t rows);

// Removes the session and closes its shell channel, quietly, dropping the
// input it still holds; a server that does not answer the close within a
// few seconds has its connection dropped. Null also for an unknown id.
Status ssh_disconnect(SshSessionStore& store, const std::string& session_id);

}  // namespace varnoke::terminals
