/*
 * Makes minisign signatures for tests by running the external program: the constructor writes a
 * key pair into a temporary folder, and signing later writes the data there, signs it with that
 * pair's secret key and returns the signature file in base64.
 */
#include "signing.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/base64.h"
#include "platform/process.h"

namespace varnoke::test {
namespace {

void run_minisign(const std::vector<std::string>& args) {
  platform::Command command;
  command.program = "minisign";
  command.args = args;
  auto done = platform::run(std::move(command), {std::string(), std::chrono::seconds(60)});
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->success()) << done->out << done->err;
}

}  // namespace

SigningKey::SigningKey() : dir_("varnoke-signing") {
  run_minisign(
      {"-G", "-W", "-f", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
  public_key_ = base::base64_encode(read_file(dir_ / "key.pub"));
}

std::string SigningKey::sign(const std::string& data, bool legacy,
                             const std::string& trusted_comment) const {
  static std::atomic<int> counter{0};
  // The shared counter gives every call its own file name, data0, then data1, so no call
  // overwrites the data or signature of another.
  const std::string name = "data" + std::to_string(counter++);
  write_file(dir_ / name, data);
  std::vector<std::string> args = {
      "-S", "-s", (dir_ / "key.sec").string(), "-m", (dir_ / name).string(), "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  return base::base64_encode(read_file(dir_ / (name + ".minisig")));
}

}  // namespace varnoke::test
