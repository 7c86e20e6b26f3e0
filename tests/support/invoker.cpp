/*
 * Drives one varnoke-invoke process through pipes, one JSON document per line each way. The
 * constructor picks the folders, builds the environment and spawns the runner; call() writes a
 * numbered request and reads until the answer with that id comes. Lines with an "event" key go to
 * events_, and answers that nobody is waiting for go to pending_answers_, so neither is lost when
 * they arrive mixed. finish() closes the runner's input, goes on collecting lines and yields the
 * exit code; the destructor ends a runner that was not finished.
 */
#include "support/invoker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "manifest/identity.h"

namespace varnoke::test {
namespace {

using Clock = std::chrono::steady_clock;

// A pipe may take just a part of the text, so this loops until all is written, and starts again
// after an interrupting signal.
void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to varnoke-invoke failed");
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::filesystem::path invoke_path() {
  // A variable that is set but empty counts as unset, here and in the two functions below.
  if (const char* p = std::getenv("VARNOKE_INVOKE"); p && *p) return p;
  return VARNOKE_INVOKE_PATH;
}

std::filesystem::path source_dir() {
  if (const char* p = std::getenv("VARNOKE_SOURCE_DIR"); p && *p) return p;
  return VARNOKE_SOURCE_PATH;
}

std::filesystem::path standin_path(const std::string& name) {
  if (const char* p = std::getenv("VARNOKE_TEST_BIN"); p && *p)
    return std::filesystem::path(p) / name;
  return std::filesystem::path(VARNOKE_TEST_BIN_PATH) / name;
}

std::filesystem::path app_data_dir(const std::filesystem::path& data_home) {
  return data_home / manifest::kIdentifier;
}

Invoker::Invoker() : Invoker(Options{}) {}

Invoker::Invoker(Options options) {
  if (!options.home || !options.data_home || !options.hosts_file) {
    own_dir_ = std::make_unique<TempDir>("varnoke-invoke");
  }
  // value_or builds its argument even when the option is set, so the test on own_dir_ is needed to
  // avoid a null dereference. The empty path is never used: own_dir_ is null just when all three
  // options are given.
  home_ = options.home.value_or(own_dir_ ? own_dir_->path() / "home" : std::filesystem::path());
  data_home_ =
      options.data_home.value_or(own_dir_ ? own_dir_->path() / "data" : std::filesystem::path());
  hosts_file_ =
      options.hosts_file.value_or(own_dir_ ? own_dir_->path() / "hosts" : std::filesystem::path());
  data_dir_ = app_data_dir(data_home_);
  // Makes the two home folders; neither data_dir_ nor the hosts file is created here.
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(data_home_);

  platform::Command command;
  command.program = invoke_path().string();
  if (options.install_dir) command.args = {"--install-dir", options.install_dir->string()};
  command.env.set("HOME", home_.string());
  command.env.set("XDG_DATA_HOME", data_home_.string());
  command.env.set("VARNOKE_HOSTS_FILE", hosts_file_.string());
  // Applied after the three variables above, so an entry here can replace or unset even those,
  // while home() and hosts_file() go on naming the paths chosen above.
  for (const auto& [k, v] : options.env) {
    if (v.empty()) {
      command.env.unset(k);
    } else {
      command.env.set(k, v);
    }
  }
  if (options.file_size_limit) {
    // prlimit sets the limit and then becomes the runner (the same process).
    command.args.insert(
        command.args.begin(),
        {"--fsize=" + std::to_string(*options.file_size_limit), "--core=0", "--", command.program});
    // Replaced last, because the inserted arguments need the runner's own path. The result reads:
    // prlimit --fsize=N --core=0 -- runner --install-dir dir.
    command.program = "prlimit";
  }
  command.pipe_stdin = true;
  command.out = platform::Output::pipe();
  // Its diagnostics stay on our standard error, where the test log shows them,
  // unless a file is named for them.
  command.err = options.stderr_file ? platform::Output::append_to(*options.stderr_file)
                                    : platform::Output::inherit();
  auto child = platform::spawn(std::move(command));
  if (!child) throw std::runtime_error("cannot start varnoke-invoke: " + child.error());
  child_.emplace(std::move(child).value());
}

Invoker::~Invoker() {
  // Nothing is left to do once finish() has stored an exit code. Otherwise the runner gets the end
  // of its input and 30 s to leave before it is killed.
  if (!exit_code_ && child_) {
    child_->stdin_pipe().reset();
    if (!child_->wait(std::chrono::seconds(30))) {
      (void)child_->kill();
      child_->wait();
    }
  }
}

void Invoker::send_line(const std::string& line) {
  write_all(child_->stdin_pipe().get(), line + "\n");
}

std::optional<std::string> Invoker::read_raw_line(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto nl = buffer_.find('\n');
    // The buffer is looked at before the clock, so a complete line that is already here is
    // returned even with a timeout of 0. From "a\nb" this returns "a" and keeps "b" until its line
    // end arrives.
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{child_->stdout_pipe().get(), POLLIN, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(child_->stdout_pipe().get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At the end of the output a last piece without a line end stays in buffer_ and is not
    // returned.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<Json> Invoker::next_line(std::chrono::milliseconds timeout) {
  auto line = read_raw_line(timeout);
  if (!line) return std::nullopt;
  // Throws when the runner prints a line that is not JSON.
  return Json::parse(*line);
}

bool Invoker::pump(std::chrono::milliseconds timeout) {
  auto line = next_line(timeout);
  if (!line) return false;
  if (line->contains("event")) {
    events_.push_back(*line);
  } else {
    pending_answers_.push_back(*line);
  }
  return true;
}

std::optional<Json> Invoker::next_answer(std::chrono::milliseconds timeout) {
  // Answers that call() or pump() set aside come first, in the order they arrived.
  if (!pending_answers_.empty()) {
    Json front = pending_answers_.front();
    pending_answers_.pop_front();
    return front;
  }
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Events do not extend the wait: the time left is worked out anew from one fixed deadline for
    // each line.
    auto line = next_line(std::max(left, std::chrono::milliseconds(0)));
    if (!line) return std::nullopt;
    if (line->contains("event")) {
      events_.push_back(*line);
      continue;
    }
    return line;
  }
}

Json Invoker::call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout) {
  long id = next_id_++;
  Json request = Json::object();
  request["id"] = id;
  request["cmd"] = cmd;
  request["args"] = args;
  // dump() without an indent writes a line break inside a string as \n, so a request always fills
  // exactly one line.
  send_line(request.dump());
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Answers of other calls (tasks finishing late) stay queued for later.
    for (auto it = pending_answers_.begin(); it != pending_answers_.end(); ++it) {
      if ((*it)["id"] == id) {
        Json found = *it;
        pending_answers_.erase(it);
        return found;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto line = next_line(std::max(left, std::chrono::milliseconds(0)));
    if (!line) {
      ADD_FAILURE() << "no answer to " << cmd << " within the time limit";
      // ADD_FAILURE does not leave the function, so the caller gets a made-up failed answer to go
      // on with.
      return Json{{"id", id}, {"ok", false}, {"error", "<no answer>"}};
    }
    if (line->contains("event")) {
      // An answer without an id compares as null, matches no call and is queued.
      events_.push_back(*line);
    } else if ((*line)["id"] == id) {
      return *line;
    } else {
      pending_answers_.push_back(*line);
    }
  }
}

Json Invoker::value(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout) {
  Json answer = call(cmd, args, timeout);
  // The default makes an answer without "ok" count as failed here, while error() takes it as a
  // success; both therefore fail the test on it.
  EXPECT_TRUE(answer.value("ok", false)) << cmd << " failed: " << answer.dump();
  return answer.value("value", Json());
}

std::string Invoker::error(const std::string& cmd, const Json& args,
                           std::chrono::milliseconds timeout) {
  Json answer = call(cmd, args, timeout);
  EXPECT_FALSE(answer.value("ok", true)) << cmd << " succeeded: " << answer.dump();
  return answer.contains("error") && answer["error"].is_string()
             ? answer["error"].get<std::string>()
             : std::string();
}

int Invoker::finish(std::chrono::milliseconds timeout) {
  // A second call returns the stored code.
  if (exit_code_) return *exit_code_;
  // Closing the input tells the runner that no more calls will come.
  child_->stdin_pipe().reset();
  // Sorts late lines as pump() does, so events() and next_answer() still have them after the
  // runner has ended.
  auto keep = [this](const std::string& line) {
    Json parsed = Json::parse(line);
    if (parsed.contains("event")) {
      events_.push_back(parsed);
    } else {
      pending_answers_.push_back(parsed);
    }
  };
  auto deadline = Clock::now() + timeout;
  while (child_->running()) {
    if (Clock::now() > deadline) {
      (void)child_->kill();
      child_->wait();
      ADD_FAILURE() << "varnoke-invoke did not end in time";
      break;
    }
    // Keep reading so the runner never blocks on a full pipe.
    while (auto line = read_raw_line(std::chrono::milliseconds(20))) keep(*line);
  }
  while (auto line = read_raw_line(std::chrono::milliseconds(50))) keep(*line);
  const platform::ExitStatus status = child_->exit_status().value_or(platform::ExitStatus{});
  // Follows the shell's way of reporting signals: an end by SIGKILL (9) gives 137.
  exit_code_ = status.signal == 0 ? status.code : 128 + status.signal;
  return *exit_code_;
}

}  // namespace varnoke::test
