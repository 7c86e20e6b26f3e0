#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/result.h"

// The three download commands: a MySQL, PostgreSQL or PHP version from the
// update service into the application data folder. Each runs as a task and
// answers one text; while it runs it sends "download_progress" events
// ({kind, version, received, total}).
namespace varnoke::installer {

// One lock per version being installed, so two calls for the same version
// run one after the other (the second then finds it installed).
class InstallLocks {
 public:
  std::shared_ptr<std::mutex> lock_for(const std::string& key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

inline constexpr const char* kProgressEvent = "download_progress";
inline constexpr const char* kAlreadyInstalled = "Phiên bản này đã có sẵn!";

Result<std::string> download_mysql_version(base::Context& app, InstallLocks& locks,
                                           const std::string& version, const std::string& url);
Result<std::string> download_postgresql_version(base::Context& app, InstallLocks& locks,
                                                const std::string& version, const std::string& url);
Result<std::string> download_php_version(base::Context& app, InstallLocks& locks,
                                         const std::string& version);

}  // namespace varnoke::installer
