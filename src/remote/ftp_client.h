#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "remote/transfer.h"

// A small FTP client (RFC 959) that runs a session step by step: one control
// connection, passive data connections, each command's reply checked by its
// code. The error texts are the server's reply ("550 Failed to open file.")
// or the system's text for the connection; a sink's or a source's error is
// passed on as it is. Passive data connections go to the address of the
// control connection, whatever address the server's reply names (only its
// port is used). Every wait is limited: 10 s to connect, 30 s for a whole
// reply (however many lines it has) and for each piece of data. A reply that
// does not come whole in time leaves the control connection out of step:
// every later command then fails with that error.
namespace varnoke::remote {

class FtpClient {
 public:
  // Connects and reads the server's greeting (220).
  static Result<FtpClient> connect(const std::string& host, uint16_t port);

  // USER, then PASS when the server asks for it (331); logged in on 230.
  Status login(const std::string& username, const std::string& password);

  // Sends one command and expects one of `codes` as its reply.
  Status command(std::string_view line, std::initializer_list<int> codes);

  // SIZE: the size of the file at `path` as the server states it (reply
  // 213); an error when it does not (a server without the command, a folder).
  Result<uint64_t> size(const std::string& path);

  // STAT of `path`: the lines of the listing of it that the server sends on
  // the control connection (a multi-line 2xx reply), the first `most` of
  // them; none when it answers otherwise (a server without the command).
  Result<std::vector<std::string>> status_listing(const std::string& path, size_t most);

  // LIST of the current folder: the raw bytes of the listing, piece by piece.
  Status list(const ByteSink& sink);
  // RETR: the file's bytes, piece by piece; with `most`, no more than that
  // many. A server that sends more (a file that grew meanwhile) has the data
  // connection closed on it there, and its closing reply, whatever the code
  // (426 for the closed connection), ends the retrieval as done.
  Status retrieve(const std::string& path, const ByteSink& sink,
                  std::optional<uint64_t> most = std::nullopt);
  // STOR: the bytes of `source`, up to its end, stored at `path`.
  Status store(const std::string& path, const ByteSource& source);

  // QUIT; its outcome does not matter.
  void quit();

 private:
  explicit FtpClient(base::UniqueFd control) : control_(std::move(control)) {}

  struct Reply {
    int code = 0;
    std::string text;  // the reply's last line, code included
    // The lines between the first and the last of a multi-line reply, the
    // first `keep` of them (read_reply's argument).
    std::vector<std::string> inner;
  };
  Result<Reply> read_reply(size_t keep = 0);
  // Sends one command and answers its reply, whatever its code.
  Result<Reply> exchange(std::string_view line);
  Status send_line(std::string_view line);
  // Reads more control bytes, waiting no later than `deadline`.
  Status receive_control(std::chrono::steady_clock::time_point deadline);
  // PASV and a connection to the port it names.
  Result<base::UniqueFd> open_passive();
  // A transfer command whose data comes from the server.
  Status receive(std::string_view line, const ByteSink& sink, std::optional<uint64_t> most);
  // Runs a transfer command on a passive connection: `transfer` reads or
  // writes the data connection, which is then closed before the final reply.
  // It answers whether it stopped before the server's end of the data, as
  // it was told to: the final reply's code then does not matter.
  template <class Transfer>
  Status transfer(std::string_view line, Transfer&& transfer);

  base::UniqueFd control_;
  std::string buffer_;  // control bytes read past the last reply
  // Why the control connection can no longer be used, once it cannot.
  std::optional<std::string> broken_;
};

// Whether an FTP command argument is safe to send: no line break or NUL that
// would end the command early and start another.
bool is_safe_ftp_argument(std::string_view text);

}  // namespace varnoke::remote
