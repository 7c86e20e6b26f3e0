/*
 * Opens a remote shell in a fixed order: login, authentication check, channel, pseudo-terminal,
 * shell. The first step that fails ends the attempt and returns its step with the library's text,
 * and the connection and channel held so far are released on the way out. Turning that pair into
 * the user's message is a separate call, so the opening itself carries no display text.
 */
#include "terminals/ssh_opening.h"

#include <string_view>
#include <utility>

namespace varnoke::terminals {
namespace {

constexpr std::string_view kTerminalType = "xterm-256color";
constexpr unsigned kInitialCols = 220;
constexpr unsigned kInitialRows = 50;

// How the terminal words a failure at each step of its opening; the
// failure's own text follows.
struct Wording {
  OpeningStep step;
  const char* text;
};
constexpr Wording kWordings[] = {
    {OpeningStep::Connect, "Lỗi kết nối TCP: "},
    {OpeningStep::Session, "Lỗi tạo phiên: "},
    {OpeningStep::Handshake, "Lỗi handshake SSH: "},
    {OpeningStep::Login, "Sai Username/Password: "},
    {OpeningStep::NotAuthenticated, "Xác thực SSH thất bại"},
    {OpeningStep::Channel, "Lỗi mở channel: "},
    {OpeningStep::Pty, "Lỗi yêu cầu PTY: "},
    {OpeningStep::Shell, "Lỗi khởi chạy shell: "},
};

// The login fails at one of its own four steps.
OpeningStep step_of(remote::TransferStep step) {
  switch (step) {
    case remote::TransferStep::Connect:
      return OpeningStep::Connect;
    case remote::TransferStep::Session:
      return OpeningStep::Session;
    case remote::TransferStep::Handshake:
      return OpeningStep::Handshake;
    // Any login step not named above counts as a refused login.
    default:
      return OpeningStep::Login;
  }
}

}  // namespace

Error word(const OpeningFailure& failure) {
  for (const Wording& w : kWordings) {
    // The rows end in ": " because the text follows directly; NotAuthenticated has no colon, as
    // its text is empty.
    if (w.step == failure.step) return make_error(w.text + failure.text);
  }
  return make_error(failure.text);
}

ShellOpening open_shell(const base::Context& app, const remote::SshLogin& login) {
  auto logged_in = remote::log_in_ssh(app, login, {});
  if (!logged_in) {
    const remote::TransferError& failure = logged_in.error();
    return OpeningFailure{step_of(failure.step), failure.text};
  }
  remote::SshConnection connection = std::move(logged_in).value();
  if (!connection.authenticated()) return OpeningFailure{OpeningStep::NotAuthenticated, ""};

  // Declared after the connection, so an early return frees the channel while its session still
  // exists.
  ShellChannel channel(libssh2_channel_open_session(connection.session()));
  if (!channel) return OpeningFailure{OpeningStep::Channel, connection.last_error()};
  // The length is passed explicitly, so the terminal type needs no terminating null; the last two
  // zeros leave the pixel size unset.
  if (libssh2_channel_request_pty_ex(channel.get(), kTerminalType.data(),
                                     static_cast<unsigned>(kTerminalType.size()), nullptr, 0,
                                     kInitialCols, kInitialRows, 0, 0) != 0) {
    return OpeningFailure{OpeningStep::Pty, connection.last_error()};
  }
  if (libssh2_channel_shell(channel.get()) != 0) {
    return OpeningFailure{OpeningStep::Shell, connection.last_error()};
  }
  return OpenedShell{std::move(connection), std::move(channel)};
}

}  // namespace varnoke::terminals
