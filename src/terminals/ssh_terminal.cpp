#include "terminals/ssh_terminal.h"

#include <libssh2.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "vault/store.h"

namespace varnoke::terminals {
namespace {

using Command = SshCommand;

constexpr int kKeepAliveSeconds = 30;
constexpr size_t kReadSize = 16384;
// How long a close waits for the server's answer before the connection is
// dropped.
constexpr std::chrono::seconds kCloseWait{3};

constexpr const char* kNoSession = "Phiên SSH không tồn tại";
constexpr const char* kServerNotFound = "Không tìm thấy máy chủ";
constexpr const char* kClosedByServer = "Connection closed by server";
constexpr const char* kConnectionError = "Connection error";

// What the session thread owns; it alone uses the connection.
struct SessionSide {
  base::Context& app;
  SshSessionStore& store;
  std::string id;
  std::shared_ptr<SessionMark> mark;
  remote::SshConnection connection;
  ShellChannel channel;  // declared after the connection: freed before it
  Channel<Command>::Receiver commands;
};

// The session switches to blocking mode for what it sends, and back.
class Blocking {
 public:
  explicit Blocking(remote::SshConnection& connection) : connection_(connection) {
    connection_.set_blocking(true);
  }
  ~Blocking() { connection_.set_blocking(false); }
  Blocking(const Blocking&) = delete;
  Blocking& operator=(const Blocking&) = delete;

 private:
  remote::SshConnection& connection_;
};

bool is_close(const Command& command) {
  return command.kind == Command::Kind::Close;
}

// Typed input on its way to the server. The session is non-blocking, so the
// input goes out as far as the server takes it (a remote program that writes
// much and reads slowly must not hold the thread while its output waits
// unread). When the library could hand only part of a packet to the socket,
// the same call must finish that packet before the session sends anything
// else: a read that would send a window adjustment meanwhile fails, and so
// does a write after a read that left its adjustment half sent.
struct Input {
  std::string data;
  size_t sent = 0;
  bool half_sent = false;  // a packet waits for the socket to take the rest

  bool empty() const { return sent == data.size(); }
};

// Drops what is left of the input; the session no longer holds it.
void drop_input(SessionSide& side, Input& input) {
  side.mark->input.done(input.data.size() - input.sent);
  std::string().swap(input.data);
  input.sent = 0;
  input.half_sent = false;
}

// Sends what it can of the input without waiting; a failure drops the rest.
void send_input(SessionSide& side, Input& input) {
  input.half_sent = false;
  while (!input.empty()) {
    const ssize_t n = libssh2_channel_write(side.channel.get(), input.data.data() + input.sent,
                                            input.data.size() - input.sent);
    if (n == LIBSSH2_ERROR_EAGAIN) {
      input.half_sent = side.connection.blocked_on().send;
      return;
    }
    if (n <= 0) break;
    input.sent += static_cast<size_t>(n);
    side.mark->input.done(static_cast<size_t>(n));
  }
  drop_input(side, input);
}

// Closes the shell channel and waits until the server has closed it too,
// a few seconds at most: when the close fails or the server does not answer
// by then (stopped, or cut off without a word), the connection is dropped, so
// that it cannot hold the session's thread and socket.
void close_channel(SessionSide& side) {
  const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  LIBSSH2_CHANNEL* channel = side.channel.get();
  // Repeats `step` while it would block; LIBSSH2_ERROR_TIMEOUT once the time has run out.
  auto within_time = [&](auto step) {
    for (;;) {
      const int rc = step();
      if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
      if (!side.connection.wait_for_socket(side.connection.blocked_on(), deadline)) {
        return LIBSSH2_ERROR_TIMEOUT;
      }
    }
  };
  // Waiting for the close refuses a channel the server has sent no end of
  // file on; only a close that failed or was not answered in time counts.
  const bool closed =
      within_time([&] { return libssh2_channel_close(channel); }) == 0 &&
      within_time([&] { return libssh2_channel_wait_closed(channel); }) != LIBSSH2_ERROR_TIMEOUT;
  if (!closed) side.connection.drop();
}

// Applies the waiting commands in their order; input not yet sent holds back
// the commands after it. Answers false when told to close (the channel is
// closed then).
bool apply_commands(SessionSide& side, Input& input) {
  if (!input.empty()) {
    send_input(side, input);
    // A close goes ahead of input the server has not taken.
    if (!input.empty() && side.commands.next_is_or_abandoned(is_close)) drop_input(side, input);
  }
  while (input.empty()) {
    auto command = side.commands.try_receive();
    if (!command) break;
    switch (command->kind) {
      case Command::Kind::Data:
        input.data = std::move(command->data);
        input.sent = 0;
        send_input(side, input);
        break;
      case Command::Kind::Resize: {
        Blocking blocking(side.connection);
        (void)libssh2_channel_request_pty_size_ex(side.channel.get(),
                                                  static_cast<int>(command->cols),
                                                  static_cast<int>(command->rows), 0, 0);
        break;
      }
      case Command::Kind::Close:
        close_channel(side);
        return false;
    }
  }
  return true;
}

// Sleeps until the socket can take the rest of a half-sent packet or has
// something to read, or a command arrives.
void wait_for_progress(SessionSide& side, bool half_sent) {
  (void)side.connection.wait_for_socket({.receive = !half_sent, .send = half_sent}, std::nullopt,
                                        side.commands.wake_fd());
}

// The error line shown in the terminal before a failed session ends.
std::string error_line(const std::string& cause) {
  return "\r\n\x1b[31m[Lỗi SSH: " + cause + "]\x1b[0m\r\n";
}

// Applies the commands and sends the remote output until the session is
// closed, the server ends the channel or a read fails. The session runs in
// non-blocking mode from here on, with keep-alive replies wanted.
void run_session(SessionSide& side) {
  LIBSSH2_SESSION* session = side.connection.session();
  libssh2_keepalive_config(session, 1, kKeepAliveSeconds);
  side.connection.set_blocking(false);
  const std::string output_event = "ssh_output:" + side.id;
  base::Utf8StreamDecoder decoder;
  auto send = [&](const std::string& text) {
    if (!text.empty() && !side.mark->silenced) side.app.emit(output_event, Json(text));
  };
  Input input;
  bool read_half_sent = false;  // a read's window adjustment waits for the socket
  char buffer[kReadSize];
  const char* closed_text = nullptr;
  while (!closed_text) {
    side.commands.clear_wake();
    if (read_half_sent) {
      // Nothing else may be sent now; a close ends the session as it is,
      // without a word to the server.
      if (side.commands.next_is_or_abandoned(is_close)) {
        drop_input(side, input);
        side.connection.drop();
        break;
      }
    } else if (!apply_commands(side, input)) {
      break;
    }
    // Everything the server has sent, up to what the socket holds now.
    while (!input.half_sent) {
      const ssize_t n = libssh2_channel_read(side.channel.get(), buffer, sizeof buffer);
      read_half_sent = n == LIBSSH2_ERROR_EAGAIN && side.connection.blocked_on().send;
      if (n > 0) {
        send(decoder.decode(std::string_view(buffer, static_cast<size_t>(n))));
        continue;
      }
      if (n == 0 || n == LIBSSH2_ERROR_EAGAIN) {
        if (libssh2_channel_eof(side.channel.get()) != 0) closed_text = kClosedByServer;
      } else {
        send(decoder.finish());
        send(error_line(remote::ssh_error_text(session)));
        closed_text = kConnectionError;
      }
      break;
    }
    if (!closed_text) wait_for_progress(side, input.half_sent || read_half_sent);
  }
  if (closed_text) {
    send(decoder.finish());
    // Removed first, so that once the page sees the closed event the id is gone.
    side.store.remove_own(side.id, side.mark.get());
    if (!side.mark->silenced) side.app.emit("ssh_closed:" + side.id, Json(closed_text));
  }
  // The channel is freed in blocking mode (ssh_connection.h says why).
  side.connection.set_blocking(true);
  side.channel.reset();
}

}  // namespace

Result<std::string> open_ssh_session(base::Context& app, const base::Caller& caller,
                                     SshSessionStore& store, const std::string& session_id,
                                     const remote::SshLogin& login, const ShellOpener& opener) {
  auto opened = opener(app, login);
  if (!opened) return word(opened.error());
  OpenedShell shell = std::move(opened).value();

  auto channel_ends = Channel<Command>::make_pollable();
  if (!channel_ends) return word({OpeningStep::Shell, channel_ends.error()});
  auto [sender, receiver] = std::move(*channel_ends);
  auto mark = std::make_shared<SessionMark>();
  auto side = std::make_shared<SessionSide>(
      SessionSide{app, store, session_id, mark, std::move(shell.connection),
                  std::move(shell.channel), std::move(receiver)});
  Status registered = store.open(session_id, app, caller, std::move(sender), mark, [&]() -> Status {
    return store.threads().start([side] { run_session(*side); });
  });
  if (!registered) return word({OpeningStep::Shell, registered.error()});
  return "Đã kết nối SSH tới " + login.username + "@" + login.host;
}

Result<std::string> ssh_connect(base::Context& app, const base::Caller& caller,
                                SshSessionStore& store, const std::string& session_id,
                                const std::string& host, uint16_t port, const std::string& username,
                                const std::string& password) {
  return open_ssh_session(app, caller, store, session_id, {host, port, username, password, {}},
                          open_shell);
}

Result<std::string> ssh_connect_by_server_id(base::Context& app, const base::Caller& caller,
                                             SshSessionStore& store, const std::string& session_id,
                                             const std::string& server_id) {
  auto record = vault::find_server(app, server_id);
  if (!record) {
    return make_error(record.error() == vault::kServerNotFound ? std::string(kServerNotFound)
                                                               : record.error());
  }
  return open_ssh_session(app, caller, store, session_id, remote::ssh_login_of(*record),
                          open_shell);
}

Status ssh_write(SshSessionStore& store, const std::string& session_id, std::string data) {
  return store.send(session_id, Command::input(std::move(data)), kNoSession);
}

Status ssh_resize(SshSessionStore& store, const std::string& session_id, uint32_t cols,
                  uint32_t rows) {
  return store.send(session_id, Command::resize(cols, rows), kNoSession);
}

Status ssh_disconnect(SshSessionStore& store, const std::string& session_id) {
  store.close(session_id);
  return unit;
}

}  // namespace varnoke::terminals
