#include "terminals/local_terminal.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "platform/paths.h"
#include "platform/pty.h"

namespace varnoke::terminals {
namespace {

namespace fs = std::filesystem;
using Command = LocalTerminalCommand;

constexpr platform::TerminalSize kInitialSize{24, 80};
constexpr size_t kReadSize = 4096;
// How long one write waits for the terminal to make room before the input
// thread looks whether it has been told to close meanwhile.
constexpr std::chrono::milliseconds kWriteWait{50};

constexpr const char* kStarted = "Local shell started";
constexpr const char* kClosedText = "Shell exited";
constexpr const char* kNoSession = "Phiên không tồn tại";

// The start folder: `initial_path` without NUL characters when it names an
// existing folder (a relative one counts from our current folder), else the
// home folder when it exists, else ours. Whatever the page or a relay peer
// sends only picks the folder the shell starts in.
std::optional<fs::path> start_folder(std::string initial_path) {
  std::erase(initial_path, '\0');
  std::error_code ec;
  if (!initial_path.empty() && fs::is_directory(initial_path, ec)) {
    fs::path absolute = fs::absolute(initial_path, ec);
    if (!ec) return absolute;
  }
  if (auto home = platform::home_dir(); home && fs::is_directory(*home, ec)) return *home;
  return std::nullopt;
}

// What the input thread owns: the terminal with its shell, and the
// receiving end of the session's channel.
struct InputSide {
  platform::Terminal terminal;
  Channel<Command>::Receiver commands;
  std::shared_ptr<SessionMark> mark;
};

// What the reader thread owns.
struct ReaderSide {
  base::Context& app;
  LocalSessionStore& store;
  std::string id;
  std::shared_ptr<SessionMark> mark;
  platform::TerminalOutput output;
};

bool is_close(const Command& command) {
  return command.kind == Command::Kind::Close;
}

// Writes the input as fast as the terminal takes it. A close, or the end of
// the session, stops it at once: a terminal keeps taking (and dropping) what
// a program that reads nothing is typed, and a shell that reads slowly takes
// a paste slowly, neither of which may hold the session open.
void write_input(InputSide& side, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = side.terminal.write_some(bytes, kWriteWait);
    if (!written) break;  // a failed write drops the rest
    bytes.remove_prefix(*written);
    side.mark->input.done(*written);
    if (side.commands.next_is_or_abandoned(is_close)) break;
  }
  side.mark->input.done(bytes.size());
}

// Applies the session's commands until it is told to close (the shell is
// hung up) or no sending end is left; either way the terminal is released
// and the shell with everything in its session ends.
void run_input(InputSide& side) {
  while (auto command = side.commands.receive()) {
    switch (command->kind) {
      case Command::Kind::Data:
        write_input(side, command->data);
        break;
      case Command::Kind::Resize:
        (void)side.terminal.resize({command->rows, command->cols});
        break;
      case Command::Kind::Close:
        side.terminal.hang_up();
        return;
    }
  }
}

// Sends the terminal's output as it comes, then the closed event.
void run_reader(ReaderSide& side) {
  const std::string output_event = "local_output:" + side.id;
  base::Utf8StreamDecoder decoder;
  auto send = [&](const std::string& text) {
    if (!text.empty() && !side.mark->silenced) side.app.emit(output_event, Json(text));
  };
  char buffer[kReadSize];
  for (;;) {
    auto got = side.output.read(buffer, sizeof buffer);
    if (!got || *got == 0) break;  // the end of output, or a read failure
    send(decoder.decode(std::string_view(buffer, *got)));
  }
  send(decoder.finish());
  // Removed first, so that once the page sees the closed event the id is gone.
  side.store.remove_own(side.id, side.mark.get());
  if (!side.mark->silenced) side.app.emit("local_closed:" + side.id, Json(kClosedText));
}

}  // namespace

Result<std::string> local_terminal_spawn(base::Context& app, const base::Caller& caller,
                                         LocalSessionStore& store, const std::string& session_id,
                                         std::string initial_path) {
  auto terminal = platform::Terminal::open(kInitialSize);
  if (!terminal) return make_error("Lỗi mở PTY: " + terminal.error());

  platform::ShellLaunch launch;
  launch.program = platform::user_shell();
  launch.argv0 = platform::login_shell_name(launch.program);
  launch.cwd = start_folder(std::move(initial_path));
  launch.env.set("TERM", "xterm-256color").set("COLORTERM", "truecolor");
  if (auto started = terminal->start(launch); !started) {
    return make_error("Lỗi khởi chạy shell: " + started.error());
  }
  auto output = terminal->output_reader();
  if (!output) return make_error("Lỗi clone reader: " + output.error());

  auto [sender, receiver] = Channel<Command>::make();
  auto mark = std::make_shared<SessionMark>();
  auto input =
      std::make_shared<InputSide>(InputSide{std::move(*terminal), std::move(receiver), mark});
  auto reader =
      std::make_shared<ReaderSide>(ReaderSide{app, store, session_id, mark, std::move(*output)});
  Status opened = store.open(session_id, app, caller, std::move(sender), mark, [&]() -> Status {
    if (auto st = store.threads().start([input] { run_input(*input); }); !st) return st;
    return store.threads().start([reader] { run_reader(*reader); });
  });
  // Without its threads (not started, or its window gone) the session's
  // sending end is gone, and with it the shell.
  if (!opened) return make_error("Lỗi khởi chạy shell: " + opened.error());
  return std::string(kStarted);
}

Status local_terminal_write(LocalSessionStore& store, const std::string& session_id,
                            std::string data) {
  return store.send(session_id, Command::input(std::move(data)), kNoSession);
}

Status local_terminal_resize(LocalSessionStore& store, const std::string& session_id, uint16_t cols,
                             uint16_t rows) {
  return store.send(session_id, Command::resize(cols, rows), kNoSession);
}

Status local_terminal_disconnect(LocalSessionStore& store, const std::string& session_id) {
  store.close(session_id);
  return unit;
}

}  // namespace varnoke::terminals
