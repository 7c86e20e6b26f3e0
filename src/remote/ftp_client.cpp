#include "remote/ftp_client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "base/fd_io.h"
#include "platform/tcp.h"

namespace varnoke::remote {
namespace {

constexpr size_t kMaxReplyLine = 64 * 1024;
// The piece of a file held at a time.
constexpr size_t kDataPiece = 256 * 1024;

// The text of a failed socket call; a wait that ran out reads as a time-out.
std::string socket_error(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
  return base::os_error_message(error);
}

Status send_all(int fd, std::string_view bytes) {
  if (auto sent = platform::send_all(fd, bytes); !sent) {
    return make_error(socket_error(sent.error().code));
  }
  return unit;
}

// Reads the data connection to its end, or until `most` bytes have come:
// whether it stopped before the end, the server having sent more (which is
// dropped).
Result<bool> receive_all(int fd, const ByteSink& sink, std::optional<uint64_t> most) {
  std::vector<char> piece(kDataPiece);
  uint64_t left = most.value_or(UINT64_MAX);
  for (;;) {
    const auto ask = static_cast<size_t>(std::min<uint64_t>(piece.size(), left));
    auto n = platform::receive_some(fd, std::span(piece.data(), std::max<size_t>(ask, 1)));
    if (!n) return make_error(socket_error(n.error().code));
    if (*n == 0) return false;
    if (left == 0) return true;
    if (auto taken = sink(std::string_view(piece.data(), *n)); !taken) {
      return taken.take_error();
    }
    left -= *n;
  }
}

// Sends what `source` gives up to its end (never stopping before it).
Result<bool> send_from(int fd, const ByteSource& source) {
  std::vector<char> piece(kDataPiece);
  for (;;) {
    auto got = source(piece.data(), piece.size());
    if (!got) return got.take_error();
    if (*got == 0) return false;
    if (auto sent = send_all(fd, std::string_view(piece.data(), *got)); !sent) {
      return sent.take_error();
    }
  }
}

bool starts_with_code(std::string_view line) {
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) &&
         std::isdigit(static_cast<unsigned char>(line[2]));
}

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply.
std::optional<uint16_t> passive_port(std::string_view text) {
  const size_t open = text.find('(');
  std::string_view rest = open == std::string_view::npos ? text.substr(4) : text.substr(open + 1);
  int numbers[6];
  for (int& number : numbers) {
    size_t i = 0;
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    size_t start = i;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    if (i == start || i - start > 3) return std::nullopt;
    number = std::atoi(std::string(rest.substr(start, i - start)).c_str());
    if (number > 255) return std::nullopt;
    if (i < rest.size() && rest[i] == ',') ++i;
    rest.remove_prefix(i);
  }
  return static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
}

}  // namespace

bool is_safe_ftp_argument(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<FtpClient> FtpClient::connect(const std::string& host, uint16_t port) {
  auto socket = platform::tcp_connect(host, port, kConnectTimeout);
  if (!socket) return socket.take_error();
  platform::set_io_timeout(socket->get(), kReplyTimeout);
  FtpClient client(std::move(*socket));
  auto greeting = client.read_reply();
  if (!greeting) return greeting.take_error();
  if (greeting->code != 220) return make_error(greeting->text);
  return client;
}

Status FtpClient::login(const std::string& username, const std::string& password) {
  if (!is_safe_ftp_argument(username) || !is_safe_ftp_argument(password)) {
    return make_error("the user name or password holds a line break");  // never echo a password
  }
  if (auto sent = send_line("USER " + username); !sent) return sent;
  auto reply = read_reply();
  if (!reply) return reply.take_error();
  if (reply->code == 230) return unit;
  if (reply->code != 331) return make_error(reply->text);
  return command("PASS " + password, {230});
}

Result<FtpClient::Reply> FtpClient::exchange(std::string_view line) {
  if (auto sent = send_line(line); !sent) return sent.take_error();
  return read_reply();
}

Status FtpClient::command(std::string_view line, std::initializer_list<int> codes) {
  auto reply = exchange(line);
  if (!reply) return reply.take_error();
  for (int code : codes) {
    if (reply->code == code) return unit;
  }
  return make_error(reply->text);
}

Result<uint64_t> FtpClient::size(const std::string& path) {
  auto reply = exchange("SIZE " + path);
  if (!reply) return reply.take_error();
  if (reply->code != 213) return make_error(reply->text);
  // "213 <size>": decimal digits only.
  std::string_view digits = std::string_view(reply->text).substr(3);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  if (digits.empty()) return make_error("unreadable size reply: " + reply->text);
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
      return make_error("unreadable size reply: " + reply->text);
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

Result<std::vector<std::string>> FtpClient::status_listing(const std::string& path, size_t most) {
  if (auto sent = send_line("STAT " + path); !sent) return sent.take_error();
  auto reply = read_reply(most);
  if (!reply) return reply.take_error();
  if (reply->code / 100 != 2) return std::vector<std::string>();
  return std::move(reply->inner);
}

Status FtpClient::list(const ByteSink& sink) {
  return receive("LIST", sink, std::nullopt);
}

Status FtpClient::retrieve(const std::string& path, const ByteSink& sink,
                           std::optional<uint64_t> most) {
  return receive("RETR " + path, sink, most);
}

Status FtpClient::receive(std::string_view line, const ByteSink& sink,
                          std::optional<uint64_t> most) {
  return transfer(line, [&](int fd) { return receive_all(fd, sink, most); });
}

Status FtpClient::store(const std::string& path, const ByteSource& source) {
  return transfer("STOR " + path, [&](int fd) { return send_from(fd, source); });
}

void FtpClient::quit() {
  if (send_line("QUIT")) (void)read_reply();
}

template <class Transfer>
Status FtpClient::transfer(std::string_view line, Transfer&& transfer) {
  auto data = open_passive();
  if (!data) return data.take_error();
  if (auto sent = send_line(line); !sent) return sent;
  auto opening = read_reply();
  if (!opening) return opening.take_error();
  if (opening->code != 125 && opening->code != 150) return make_error(opening->text);
  auto moved = transfer(data->get());
  if (!moved) return moved.take_error();
  if (int error = data->close_now()) return make_error(base::os_error_message(error));
  auto closing = read_reply();
  // Stopped early, the transfer has what it wanted: a server still sending
  // meets the closed connection and answers at once (426). Its reply is
  // read only to keep the next command in step with its own; one that does
  // not come in time leaves the connection broken, and that command fails
  // at once.
  if (*moved) return unit;
  if (!closing) return closing.take_error();
  if (closing->code != 226 && closing->code != 250) return make_error(closing->text);
  return unit;
}

Result<base::UniqueFd> FtpClient::open_passive() {
  if (auto sent = send_line("PASV"); !sent) return sent.take_error();
  auto reply = read_reply();
  if (!reply) return reply.take_error();
  if (reply->code != 227) return make_error(reply->text);
  auto port = passive_port(reply->text);
  if (!port) return make_error("unreadable passive mode reply: " + reply->text);
  // Only the port is taken from the reply: the data connection goes to the
  // server the control connection reached.
  auto data = platform::tcp_connect_to_peer(control_.get(), *port, kConnectTimeout);
  if (!data) return data.take_error();
  platform::set_io_timeout(data->get(), kReplyTimeout);
  return data;
}

Status FtpClient::send_line(std::string_view line) {
  // A line break inside an argument would end the command early and start
  // another one of the sender's choosing.
  if (!is_safe_ftp_argument(line))
    return make_error("FTP command holds a line break: " + std::string(line));
  if (broken_) return make_error(*broken_);
  Status sent = send_all(control_.get(), std::string(line) + "\r\n");
  if (!sent) broken_ = sent.error();
  return sent;
}

Status FtpClient::receive_control(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd control{control_.get(), POLLIN, 0};
  auto ready = platform::wait_ready(std::span(&control, 1),
                                    std::max(left, std::chrono::milliseconds::zero()));
  if (!ready) return make_error(socket_error(ready.error().code));
  if (*ready == 0) return make_error(socket_error(ETIMEDOUT));
  char chunk[4096];
  auto n = platform::receive_some(control_.get(), chunk);
  if (!n) return make_error(socket_error(n.error().code));
  if (*n == 0) return make_error("connection closed by the FTP server");
  buffer_.append(chunk, *n);
  return unit;
}

Result<FtpClient::Reply> FtpClient::read_reply(size_t keep) {
  if (broken_) return make_error(*broken_);
  // One deadline for the whole reply: a server that sends one more line
  // every little while holds it no longer than one that sends nothing.
  const auto deadline = std::chrono::steady_clock::now() + server_reply_limit();
  auto next_line = [&]() -> Result<std::string> {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      Status received = buffer_.size() > kMaxReplyLine ? make_error("FTP reply line too long")
                                                       : receive_control(deadline);
      if (!received) {
        broken_ = received.error();
        return received.take_error();
      }
    }
  };
  auto first = next_line();
  if (!first) return first.take_error();
  if (!starts_with_code(*first)) return make_error("invalid FTP reply: " + *first);
  Reply reply{std::atoi(first->substr(0, 3).c_str()), *first};
  if (first->size() > 3 && (*first)[3] == '-') {
    // A multi-line reply ends with a line of the same code and a space.
    const std::string end_mark = first->substr(0, 3) + " ";
    for (;;) {
      auto line = next_line();
      if (!line) return line.take_error();
      if (line->rfind(end_mark, 0) == 0 || *line == first->substr(0, 3)) {
        reply.text = *line;
        break;
      }
      if (reply.inner.size() < keep) reply.inner.push_back(std::move(*line));
    }
  }
  return reply;
}

}  // namespace varnoke::remote
