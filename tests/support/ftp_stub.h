#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"

// A small FTP server in a thread of the test, on a loopback port of its own,
// for what a real server does not send: a listing of names of its choosing,
// a size that the file does not have, or a transfer watched as it arrives.
// It lets every login in and answers one connection at a time: LIST with
// `listing`, RETR of any path with `file`, SIZE with `size`, STAT with
// `status`, STOR by reading the bytes to their end; CWD, TYPE and MKD
// succeed, other commands are refused. A hostile script sends a file that
// never ends, or a reply that never ends.
namespace varnoke::test {

// A socket listening on a free loopback port (the backlog given), and that port.
base::UniqueFd listen_on_loopback(uint16_t* port, int backlog = 8);

class FtpStub {
 public:
  struct Script {
    std::string listing;
    std::string file;
    // SIZE's answer: "213 <size>"; a refusal when unset.
    std::optional<uint64_t> size;
    // STAT's answer for any path: this listing line in a multi-line 213
    // reply; a refusal when unset.
    std::optional<std::string> status;
    // RETR sends `file` over and over, until the client stops taking it.
    bool endless_file = false;
    // The command whose reply ("" the greeting) never ends: a multi-line
    // reply that sends one more line every 50 ms while the client listens.
    std::optional<std::string> endless_reply;
    // Called once, in the server's thread, when the first bytes of a STOR
    // have arrived; the rest is read only after it returns.
    std::function<void()> on_first_stored_bytes;
  };

  explicit FtpStub(Script script);
  ~FtpStub();
  FtpStub(const FtpStub&) = delete;
  FtpStub& operator=(const FtpStub&) = delete;

  uint16_t port() const { return port_; }
  // The bytes of the last STOR.
  std::string stored() const;

 private:
  void run();
  void serve(int control);

  Script script_;
  base::UniqueFd listener_;
  uint16_t port_ = 0;
  base::UniqueFd stop_read_, stop_write_;
  mutable std::mutex mutex_;
  std::string stored_;
  std::thread thread_;
};

}  // namespace varnoke::test
