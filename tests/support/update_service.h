#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace varnoke::test {

// The stand-in update service (tests/update-service/server.mjs, run by node)
// on a free loopback port, serving the catalogues and archives of a fixture
// folder of the test's own: `files/<path>` answers GET /<path>. Stopped when
// the object goes.
class UpdateServiceStandIn {
 public:
  explicit UpdateServiceStandIn(const std::filesystem::path& fixtures);
  ~UpdateServiceStandIn();
  UpdateServiceStandIn(const UpdateServiceStandIn&) = delete;
  UpdateServiceStandIn& operator=(const UpdateServiceStandIn&) = delete;

  // "http://127.0.0.1:PORT"; empty when it did not start (the test failed).
  const std::string& url() const { return url_; }
  // Writes `bytes` as files/<path> of the fixture folder (served at once).
  void put(const std::string& path, const std::string& bytes) const;

 private:
  std::filesystem::path fixtures_;
  std::optional<platform::Child> child_;
  std::string url_;
};

}  // namespace varnoke::test
