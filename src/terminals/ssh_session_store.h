#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace varnoke::terminals {

class SshSession;  // the sending end of one SSH session's command channel

// Session id -> the session's command channel. Registered empty at start-up.
struct SshSessionStore {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<SshSession>> sessions;
};

}  // namespace varnoke::terminals
