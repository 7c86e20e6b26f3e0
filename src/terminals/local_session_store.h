#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace varnoke::terminals {

class LocalSession;  // the sending end of one local shell's command channel

// Session id -> the session's command channel. Registered empty at start-up.
struct LocalSessionStore {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<LocalSession>> sessions;
};

}  // namespace varnoke::terminals
