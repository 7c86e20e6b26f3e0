#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "base/context.h"

namespace varnoke::test {

// A context for commands called directly: its data folder is a test folder,
// it has no install folder, events go nowhere, and the test decides when the
// program counts as ending.
class FolderContext final : public base::Context {
 public:
  explicit FolderContext(std::filesystem::path data) : data_(std::move(data)) {}
  const std::optional<std::filesystem::path>& install_dir() const override { return install_; }
  std::optional<std::filesystem::path> app_data_dir() const override { return data_; }
  Result<std::filesystem::path> ensure_data_dir() const override {
    std::filesystem::create_directories(data_);
    return data_;
  }
  void emit(const std::string&, const Json&) const override {}
  void exit(int) override {}
  base::TaskRunner& tasks() override { return tasks_; }
  std::string update_url() const override { return {}; }
  base::StateRegistry& registry() override { return registry_; }
  bool ending() const override { return ending_.load(); }

  // Turns ending() true (any thread).
  void begin_ending() { ending_.store(true); }

 private:
  std::filesystem::path data_;
  std::optional<std::filesystem::path> install_;
  base::TaskRunner tasks_;
  base::StateRegistry registry_;
  std::atomic<bool> ending_{false};
};

}  // namespace varnoke::test
