#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace varnoke::test {

using Json = nlohmann::ordered_json;

// The path of the headless runner under test: $VARNOKE_INVOKE, or the one
// this build produced.
std::filesystem::path invoke_path();

// The source tree (scripts, fixtures): $VARNOKE_SOURCE_DIR, or this checkout.
std::filesystem::path source_dir();

// A stand-in program of tests/standins: in $VARNOKE_TEST_BIN, or in this
// build's test-bin folder.
std::filesystem::path standin_path(const std::string& name);

// The application's data folder inside a data home (XDG_DATA_HOME).
std::filesystem::path app_data_dir(const std::filesystem::path& data_home);

// One varnoke-invoke process driven over its standard input and output. It
// never sees the machine's real home, data folder or hosts file: unless the
// options name them, HOME, XDG_DATA_HOME and VARNOKE_HOSTS_FILE point into a
// temporary folder of its own.
class Invoker {
 public:
  struct Options {
    std::optional<std::filesystem::path> install_dir;
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> data_home;  // XDG_DATA_HOME
    std::optional<std::filesystem::path> hosts_file;
    std::map<std::string, std::string> env;  // further variables ("" value: unset)
    // The largest file the runner may write (RLIMIT_FSIZE): a write beyond it
    // kills the runner (SIGXFSZ) in the middle of the write.
    std::optional<size_t> file_size_limit;
    // Where the runner's standard error (its diagnostic lines) goes; ours
    // when unset.
    std::optional<std::filesystem::path> stderr_file;
  };

  Invoker();
  explicit Invoker(Options options);
  ~Invoker();
  Invoker(const Invoker&) = delete;
  Invoker& operator=(const Invoker&) = delete;

  // Sends one call and waits for its answer line ({"id","ok","value"|"error"}).
  Json call(const std::string& cmd, const Json& args = Json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(120));

  // The value of a successful call; fails the test otherwise.
  Json value(const std::string& cmd, const Json& args = Json::object(),
             std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // The error text of a failed call; fails the test otherwise.
  std::string error(const std::string& cmd, const Json& args = Json::object(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(120));

  void send_line(const std::string& line);
  // The next protocol line that is not an event (events are kept aside).
  std::optional<Json> next_answer(std::chrono::milliseconds timeout);
  // The next line of any kind.
  std::optional<Json> next_line(std::chrono::milliseconds timeout);
  const std::vector<Json>& events() const { return events_; }
  // Reads one line if one comes within `timeout`: an event joins events(),
  // an answer waits for next_answer(). False when none came.
  bool pump(std::chrono::milliseconds timeout);
  // Pumps until `done()` holds; false when it still does not at the time-out.
  template <class Pred>
  bool wait_until(Pred done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pump(left);
    }
    return true;
  }

  // Closes standard input and waits for the exit code.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(120));

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  const std::filesystem::path& data_dir() const { return data_dir_; }  // the app's data folder
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& hosts_file() const { return hosts_file_; }

 private:
  std::optional<std::string> read_raw_line(std::chrono::milliseconds timeout);

  std::unique_ptr<TempDir> own_dir_;
  std::filesystem::path home_;
  std::filesystem::path data_home_;
  std::filesystem::path data_dir_;
  std::filesystem::path hosts_file_;
  std::optional<platform::Child> child_;
  std::string buffer_;
  std::vector<Json> events_;
  std::deque<Json> pending_answers_;
  long next_id_ = 1;
  std::optional<int> exit_code_;
};

}  // namespace varnoke::test
