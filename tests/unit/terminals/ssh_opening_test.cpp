// How an SSH terminal words a failure at each step of its opening, driven
// through a stand-in for the login and the shell: the steps a real server can
// hardly be made to fail at are worded here all the same.
#include <gtest/gtest.h>

#include "support/folder_context.h"
#include "support/temp_dir.h"
#include "terminals/ssh_terminal.h"

namespace varnoke::test {
namespace {

using terminals::OpeningFailure;
using terminals::OpeningStep;

struct Case {
  OpeningStep step;
  const char* cause;
  const char* answer;
};

const Case kCases[] = {
    {OpeningStep::Connect, "Connection refused", "Lỗi kết nối TCP: Connection refused"},
    {OpeningStep::Session, "Unable to create an SSH session",
     "Lỗi tạo phiên: Unable to create an SSH session"},
    {OpeningStep::Handshake, "<cause>", "Lỗi handshake SSH: <cause>"},
    {OpeningStep::Login, "[Session(-18)] Authentication failed (username/password)",
     "Sai Username/Password: [Session(-18)] Authentication failed (username/password)"},
    {OpeningStep::NotAuthenticated, "", "Xác thực SSH thất bại"},
    {OpeningStep::Channel, "<cause>", "Lỗi mở channel: <cause>"},
    {OpeningStep::Pty, "<cause>", "Lỗi yêu cầu PTY: <cause>"},
    {OpeningStep::Shell, "<cause>", "Lỗi khởi chạy shell: <cause>"},
};

// Each step's failure answers the terminal's own words before its text and
// leaves no session behind.
TEST(SshOpening, EveryStepIsWordedWithTheTerminalsOwnText) {
  TempDir dir("varnoke-ssh-opening");
  FolderContext app(dir.path() / "data");
  terminals::SshSessionStore store;
  const remote::SshLogin login{"example.test", 2222, "deploy", "secret", "<key>"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    const terminals::ShellOpener failing = [&](const base::Context&,
                                               const remote::SshLogin&) -> terminals::ShellOpening {
      return OpeningFailure{c.step, c.cause};
    };
    const auto opened =
        terminals::open_ssh_session(app, {"ssh_terminal", 1}, store, "s1", login, failing);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.answer);
    EXPECT_EQ(terminals::ssh_write(store, "s1", "x").error(), "Phiên SSH không tồn tại");
  }
}

}  // namespace
}  // namespace varnoke::test
