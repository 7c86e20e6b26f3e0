#pragma once

#include <libssh2.h>

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "remote/ssh_login.h"

// Opening an SSH terminal: the login every SSH feature goes through
// (remote::log_in_ssh, with its time limits and host-key check), then the
// shell channel with its pseudo-terminal. A failure tells the step it
// happened at; the terminal words it with rows of its own.
namespace varnoke::terminals {

enum class OpeningStep {
  Connect,           // name resolution or the TCP connection
  Session,           // the SSH library could not make a session
  Handshake,         // the SSH handshake failed, or the host key was refused
  Login,             // the server refused the login
  NotAuthenticated,  // a login that passed left the session unauthenticated (no text)
  Channel,           // the session channel
  Pty,               // the pseudo-terminal on it
  Shell,             // the shell, or the session's own thread and queue
};

// A failure and the step it happened at; the text is the library's or the
// system's, without the terminal's words.
struct OpeningFailure {
  OpeningStep step;
  std::string text;
};

// The terminal's answer to a failed opening: "Lỗi kết nối TCP: <text>", …
Error word(const OpeningFailure& failure);

struct ChannelFree {
  void operator()(LIBSSH2_CHANNEL* c) const { libssh2_channel_free(c); }
};
using ShellChannel = std::unique_ptr<LIBSSH2_CHANNEL, ChannelFree>;

// A remote shell: the logged-in connection, still in blocking mode, and the
// shell channel on it.
struct OpenedShell {
  remote::SshConnection connection;
  ShellChannel channel;  // declared after the connection: freed before it
};

using ShellOpening = Failable<OpenedShell, OpeningFailure>;

// How a terminal reaches a shell on a server; a test hands its own.
using ShellOpener =
    std::function<ShellOpening(const base::Context& app, const remote::SshLogin& login)>;

// Logs in (the private key first when there is one, then the password),
// checks that the session counts itself authenticated, and starts the shell
// on a pseudo-terminal of type "xterm-256color" at 220 columns by 50 rows.
ShellOpening open_shell(const base::Context& app, const remote::SshLogin& login);

}  // namespace varnoke::terminals
