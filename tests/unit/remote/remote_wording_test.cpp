// How the remote commands word a failure at each step of each protocol,
// driven through a stand-in for the server: a failure the real servers can
// hardly be made to give is worded here all the same.
#include <gtest/gtest.h>

#include <optional>

#include "remote/remote.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

using remote::FileTransport;
using remote::Protocol;
using remote::TransferError;
using remote::TransferStatus;
using remote::TransferStep;

// A text no real wording contains, so a comparison shows exactly where the cause was put and that
// it was neither lost nor repeated.
constexpr const char* kCause = "<cause>";

// Tells the steps that fail before there is a transport from those that fail while one works.
// failing_access uses it to choose between refusing to open and handing out a FailingTransport, so
// a new step that belongs to opening has to be added here; by default a step counts as work.
bool opens(TransferStep step) {
  switch (step) {
    case TransferStep::NotFound:
    case TransferStep::Lookup:
    case TransferStep::Protocol:
    case TransferStep::Connect:
    case TransferStep::Session:
    case TransferStep::Handshake:
    case TransferStep::Login:
    case TransferStep::Channel:
      return true;
    default:
      return false;
  }
}

// The failure at `step`: the server's text, but none for the steps that have
// none.
TransferError failure_at(TransferStep step) {
  // For these two steps the wording is the whole answer, so the text is empty and the comparison
  // in the test expects nothing after it.
  const bool textless = step == TransferStep::NotFound || step == TransferStep::Protocol;
  return {step, textless ? "" : kCause};
}

// A transport whose every operation fails at one step.
class FailingTransport final : public FileTransport {
 public:
  // The protocol is kept along with the step because the same failure is worded differently over
  // FTP and SFTP.
  FailingTransport(Protocol protocol, TransferStep step) : protocol_(protocol), step_(step) {}

  Protocol protocol() const override { return protocol_; }
  remote::TransferResult<std::vector<remote::FileEntry>> list(const std::string&) override {
    return failure_at(step_);
  }
  // Fails without touching the target, so no byte is written on the local side.
  TransferStatus read_into(const std::string&, remote::DownloadTarget&) override {
    return failure_at(step_);
  }
  // Fails without reading the source, so even the Local step is reported here without a real read
  // error.
  TransferStatus write(const std::string&, const remote::ByteSource&) override {
    return failure_at(step_);
  }
  TransferStatus remove(const std::string&) override { return failure_at(step_); }
  TransferStatus make_folder(const std::string&) override { return failure_at(step_); }

 private:
  Protocol protocol_;
  TransferStep step_;
};

// Servers of one protocol that fail at one step, opening or working.
remote::ServerAccess failing_access(Protocol protocol, TransferStep step,
                                    std::optional<remote::OpeningOptions>* checked) {
  // The Protocol step needs a record that names something other than the two protocols, whichever
  // of them the loop is at.
  const std::string name = step == TransferStep::Protocol ? "webdav"
                           : protocol == Protocol::Ftp    ? "ftp"
                                                          : "sftp";
  // Three functions in order: find the record by its id, open a transport for it, and check a
  // connection. They copy `protocol`, `step` and `name`, but of `checked` only the pointer, so
  // what it points to must outlive the commands built on them.
  return {
      [=](const std::string& id) -> remote::TransferResult<vault::ServerRecord> {
        // Only these two steps fail while the record is looked up. For the others a record is
        // handed on, so that the failure comes from a later function.
        if (step == TransferStep::NotFound || step == TransferStep::Lookup) return failure_at(step);
        vault::ServerRecord server;
        server.server.id = id;
        server.server.protocol = name;
        return server;
      },
      [=](const vault::ServerRecord&) -> remote::TransferResult<std::unique_ptr<FileTransport>> {
        // A step such as Login fails here and no transport is made. A step such as Remote gets
        // past this, and the transport then fails in whichever operation the command calls.
        if (opens(step)) return failure_at(step);
        return std::unique_ptr<FileTransport>(std::make_unique<FailingTransport>(protocol, step));
      },
      [=](const vault::ServerRecord&, const remote::OpeningOptions& options) -> TransferStatus {
        *checked = options;
        // The options are stored before this line, so the test can look at them even when the
        // check fails.
        if (opens(step)) return failure_at(step);
        return unit;
      },
  };
}

// Stands for the calls made in the switch of the test. A failure message prints the value as a
// number, from 0 for Test to 5 for CreateDir, so a change of order changes what those numbers
// mean.
enum class Command { Test, List, Upload, Download, Delete, CreateDir };

// One command failing at one step, with the wording expected over each protocol. An empty string
// and nullptr differ: "" still runs the command and expects the cause alone, as for Lookup, while
// nullptr makes the loop skip that protocol.
struct Case {
  Command command;
  TransferStep step;
  const char* ftp;   // the answer before the cause over FTP; nullptr: FTP never fails there
  const char* sftp;  // likewise over SFTP
};

// Every step each backend (and the vault) can fail at, for every command.
// The paths named are /f (listing), /up, /down, /gone and /new; the
// connection test's server is 127.0.0.1:2121.
const Case kCases[] = {
    {Command::Test, TransferStep::Protocol, "Giao thức webdav chưa được hỗ trợ để test", nullptr},
    {Command::Test, TransferStep::Connect,
     "Lỗi kết nối FTP tới 127.0.0.1:2121: ", "Lỗi kết nối TCP tới SSH 127.0.0.1:2121: "},
    {Command::Test, TransferStep::Session, nullptr, "Lỗi khởi tạo phiên SSH: "},
    {Command::Test, TransferStep::Handshake, nullptr, "Lỗi Handshake SSH: "},
    {Command::Test, TransferStep::Login,
     "Sai Username/Password FTP: ", "Sai Username/Password SSH: "},

    {Command::List, TransferStep::NotFound, "Không tìm thấy Máy Chủ trong Két Sắt.", nullptr},
    {Command::List, TransferStep::Lookup, "", nullptr},
    {Command::List, TransferStep::Protocol, "Giao thức không được hỗ trợ", nullptr},
    {Command::List, TransferStep::Connect, "Lỗi kết nối FTP: ", "Lỗi kết nối TCP: "},
    {Command::List, TransferStep::Session, nullptr, "Lỗi phiên SSH: "},
    {Command::List, TransferStep::Handshake, nullptr, "Lỗi Handshake: "},
    {Command::List, TransferStep::Login,
     "Sai Username/Password FTP: ", "Sai Username/Password/Key: "},
    {Command::List, TransferStep::Channel, nullptr, "Không thể khởi tạo SFTP: "},
    {Command::List, TransferStep::Open, "Không thể truy cập thư mục /f: ", nullptr},
    {Command::List, TransferStep::Remote, "Lỗi đọc thư mục FTP: ", "Lỗi đọc thư mục /f: "},

    {Command::Upload, TransferStep::NotFound, "Không tìm thấy Máy Chủ", nullptr},
    {Command::Upload, TransferStep::Lookup, "", nullptr},
    {Command::Upload, TransferStep::Protocol, "Giao thức không hỗ trợ", nullptr},
    {Command::Upload, TransferStep::Connect, "Lỗi kết nối FTP: ", "Lỗi kết nối TCP: "},
    {Command::Upload, TransferStep::Session, nullptr, "Lỗi phiên SSH: "},
    {Command::Upload, TransferStep::Handshake, nullptr, "Lỗi Handshake: "},
    {Command::Upload, TransferStep::Login, "Sai Username/Password FTP: ", "Lỗi Auth: "},
    {Command::Upload, TransferStep::Channel, nullptr, "Không thể khởi tạo SFTP: "},
    {Command::Upload, TransferStep::Setup, "Lỗi set chế độ Binary: ", nullptr},
    {Command::Upload, TransferStep::Open, nullptr, "Không thể ghi file /up: "},
    {Command::Upload, TransferStep::Remote, "Lỗi tải lên FTP: ", "Lỗi đẩy dữ liệu: "},
    {Command::Upload, TransferStep::Local, "Lỗi đọc file local: ", "Lỗi đọc file local: "},

    {Command::Download, TransferStep::NotFound, "Không tìm thấy Máy Chủ", nullptr},
    {Command::Download, TransferStep::Lookup, "", nullptr},
    {Command::Download, TransferStep::Protocol, "Giao thức không hỗ trợ", nullptr},
    {Command::Download, TransferStep::Connect, "Lỗi kết nối FTP: ", "Lỗi kết nối TCP: "},
    {Command::Download, TransferStep::Session, nullptr, "Lỗi phiên SSH: "},
    {Command::Download, TransferStep::Handshake, nullptr, "Lỗi Handshake: "},
    {Command::Download, TransferStep::Login, "Sai Username/Password FTP: ", "Lỗi Auth: "},
    {Command::Download, TransferStep::Channel, nullptr, "Lỗi SFTP: "},
    {Command::Download, TransferStep::Setup, "Lỗi set chế độ Binary: ", nullptr},
    {Command::Download, TransferStep::Open, nullptr, "Lỗi mở file remote: "},
    {Command::Download, TransferStep::Remote, "Lỗi tải file FTP: ", "Lỗi đọc dữ liệu: "},
    {Command::Download, TransferStep::Local, "Lỗi ghi file local: ", "Lỗi ghi file local: "},

    {Command::Delete, TransferStep::NotFound, "Không tìm thấy Máy Chủ", nullptr},
    {Command::Delete, TransferStep::Lookup, "", nullptr},
    {Command::Delete, TransferStep::Protocol, "Giao thức không hỗ trợ", nullptr},
    {Command::Delete, TransferStep::Connect, "Lỗi kết nối FTP: ", "Lỗi kết nối TCP: "},
    {Command::Delete, TransferStep::Session, nullptr, "Lỗi phiên SSH: "},
    {Command::Delete, TransferStep::Handshake, nullptr, "Lỗi Handshake: "},
    {Command::Delete, TransferStep::Login, "Sai Username/Password FTP: ", "Lỗi Auth: "},
    {Command::Delete, TransferStep::Channel, nullptr, "Lỗi SFTP: "},
    {Command::Delete, TransferStep::Open, nullptr, "Không tìm thấy file: "},
    {Command::Delete, TransferStep::RemoveFolder,
     "Lỗi xoá thư mục từ FTP: ", "Lỗi xoá thư mục. Thư mục phải trống: "},
    {Command::Delete, TransferStep::RemoveFile, nullptr, "Lỗi xoá file: "},

    {Command::CreateDir, TransferStep::NotFound, "Không tìm thấy Máy Chủ", nullptr},
    {Command::CreateDir, TransferStep::Lookup, "", nullptr},
    {Command::CreateDir, TransferStep::Protocol, "Giao thức không hỗ trợ", nullptr},
    {Command::CreateDir, TransferStep::Connect, "Lỗi kết nối FTP: ", "Lỗi kết nối TCP: "},
    {Command::CreateDir, TransferStep::Session, nullptr, "Lỗi phiên SSH: "},
    {Command::CreateDir, TransferStep::Handshake, nullptr, "Lỗi Handshake: "},
    {Command::CreateDir, TransferStep::Login, "Sai Username/Password: ", "Lỗi Auth: "},
    {Command::CreateDir, TransferStep::Channel, nullptr, "Lỗi SFTP: "},
    {Command::CreateDir, TransferStep::Remote, "Lỗi tạo thư mục FTP: ", "Lỗi tạo thư mục SFTP: "},
};

// Runs each row of the table once for each protocol that has a wording, with commands built afresh
// each time, and compares the whole answer. A wording changed in the commands has to be changed in
// its row as well.
TEST(RemoteWording, EveryCommandWordsEveryStepOfEachProtocol) {
  TempDir dir("varnoke-wording");
  const fs::path local = dir / "local.bin";
  // The upload is given a file that exists, so that a missing local file cannot be the reason it
  // fails.
  write_file(local, "bytes");
  for (const Case& c : kCases) {
    for (const Protocol protocol : {Protocol::Ftp, Protocol::Sftp}) {
      const char* expected = protocol == Protocol::Ftp ? c.ftp : c.sftp;
      // Rows whose failure does not depend on the protocol, such as NotFound, have a wording in
      // the FTP column only and so run once.
      if (expected == nullptr) continue;
      // A new, empty value for each run, so that finding it set proves this run made the check. It
      // is declared before `commands`, whose functions hold a pointer to it, and so is destroyed
      // after them.
      std::optional<remote::OpeningOptions> checked;
      remote::RemoteCommands commands(failing_access(protocol, c.step, &checked));
      std::string answer;
      // Generic because the commands return results of different types. A success becomes a text
      // that matches no row, so a command that wrongly succeeds fails the comparison instead of
      // leaving an empty answer.
      auto keep = [&](const auto& result) {
        answer = result.ok() ? std::string("(succeeded)") : result.error();
      };
      switch (c.command) {
        // The connection test is given a whole record instead of an id, so nothing is looked up
        // and the table has no NotFound or Lookup row for it.
        case Command::Test: {
          vault::ServerRecord server;
          server.server.host = "127.0.0.1";
          server.server.port = 2121;
          // Follows the same choice as failing_access, whose record is not used here. The name
          // matters, since the answer for the Protocol step repeats "webdav".
          server.server.protocol = c.step == TransferStep::Protocol ? "webdav"
                                   : protocol == Protocol::Ftp      ? "ftp"
                                                                    : "sftp";
          keep(commands.test_connection(server));
          // Must come after the call above, which fills the value in. It holds for the unknown
          // protocol too: the check is asked and gives the refusal itself. ASSERT is needed
          // because the next line dereferences the value.
          ASSERT_TRUE(checked.has_value());
          // The connection test has to ask for a login by password alone.
          EXPECT_TRUE(checked->password_only);
          break;
        }
        case Command::List:
          // Some wordings name the folder, as in "Lỗi đọc thư mục /f: ", so the path has to match
          // the table. The id is arbitrary, since the lookup accepts any.
          keep(commands.list("id", "/f"));
          break;
        case Command::Upload:
          // The remote path appears in the wording of the Open step over SFTP, "Không thể ghi file
          // /up: ".
          keep(commands.upload("id", local.string(), "/up"));
          break;
        case Command::Download:
          keep(commands.download("id", "/down", (dir / "down.bin").string()));
          // Whatever the step, a failed download must leave no file under the final name, not even
          // an empty one.
          EXPECT_FALSE(fs::exists(dir / "down.bin"));
          break;
        case Command::Delete:
          keep(commands.remove("id", "/gone"));
          break;
        case Command::CreateDir:
          keep(commands.make_folder("id", "/new"));
          break;
      }
      // The wording is followed directly by the cause: a delete that fails at RemoveFile over SFTP
      // must answer "Lỗi xoá file: <cause>". For NotFound the text is empty, and the answer is the
      // wording alone. EXPECT lets the remaining rows run after a mismatch.
      EXPECT_EQ(answer, expected + failure_at(c.step).text)
          << "command " << static_cast<int>(c.command) << ", step " << static_cast<int>(c.step)
          << (protocol == Protocol::Ftp ? " over FTP" : " over SFTP");
    }
  }
}

}  // namespace
}  // namespace varnoke::test
