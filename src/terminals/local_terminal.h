#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "terminals/local_session_store.h"

// Local terminal sessions: the user's shell on a pseudo-terminal, its output
// streamed to the windows as "local_output:{id}" events and ended by one
// "local_closed:{id}" when the shell ends (also when a job it left in the
// background still holds the terminal) or the session is closed.
namespace varnoke::terminals {

// Starts the user's shell at 24 rows by 80 columns in `initial_path` (NUL
// characters dropped; the home folder when it names no folder, then ours)
// and registers it under `session_id` as a session of the window `caller`.
// Answers "Local shell started". When that window has closed meanwhile the
// shell is ended at once instead.
Result<std::string> local_terminal_spawn(base::Context& app, const base::Caller& caller,
                                         LocalSessionStore& store, const std::string& session_id,
                                         std::string initial_path);

// Passes what the user typed to the session's shell. Refused while the
// session holds more than a few MiB its terminal has not taken.
Status local_terminal_write(LocalSessionStore& store, const std::string& session_id,
                            std::string data);

// Changes the session's window size.
Status local_terminal_resize(LocalSessionStore& store, const std::string& session_id, uint16_t cols,
                             uint16_t rows);

// Removes the session and ends its shell at once, dropping the input it
// still holds; null also for an unknown id.
Status local_terminal_disconnect(LocalSessionStore& store, const std::string& session_id);

}  // namespace varnoke::terminals
