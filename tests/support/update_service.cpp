/*
 * Runs a node HTTP server as a child process and learns its address from the first line it prints.
 * The constructor waits for that line; when it does not come, the test is marked failed and the
 * URL stays empty. Files can be added to the fixture folder later, without a restart.
 */
#include "support/update_service.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/invoker.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {

UpdateServiceStandIn::UpdateServiceStandIn(const fs::path& fixtures) : fixtures_(fixtures) {
  fs::create_directories(fixtures_ / "files");
  platform::Command command;
  command.program = "node";
  // Port 0 lets the system pick a free port, so the real one is known only from the output.
  command.args = {(source_dir() / "tests/update-service/server.mjs").string(), "--port", "0",
                  "--fixtures", fixtures_.string()};
  command.out = platform::Output::pipe();
  auto child = platform::spawn(std::move(command));
  if (!child) {
    ADD_FAILURE() << "the stand-in update service did not start: " << child.error();
    return;
  }
  child_.emplace(std::move(*child));
  // The first line is "listening http://127.0.0.1:PORT".
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const int fd = child_->stdout_pipe().get();
  // The line may arrive in pieces. The 200 ms poll returns regularly so that a silent child cannot
  // hold the loop past the deadline.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<size_t>(got));
  }
  const std::string prefix = "listening ";
  if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
    ADD_FAILURE() << "the stand-in update service said: " << line;
    return;
  }
  url_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
}

UpdateServiceStandIn::~UpdateServiceStandIn() = default;  // the Child kills and reaps node

void UpdateServiceStandIn::put(const std::string& path, const std::string& bytes) const {
  write_file(fixtures_ / "files" / path, bytes);
}

}  // namespace varnoke::test
