// scripts/install-hosts-helper rebuilds the installed hosts helper when a file
// it is built from changes: every file the build compiles into it must be one
// whose change the script sees.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "support/invoker.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  for (std::string_view line : base::split_lines(text)) {
    if (!line.empty()) lines.insert(std::string(line));
  }
  return lines;
}

// The files of the source tree that the build's dependency record lists for
// the objects of the helper's test build (the same sources as the installed
// one), relative to the tree.
std::set<std::string> compiled_into_helper() {
  platform::Command c{"ninja", {"-C", VARNOKE_BUILD_PATH, "-t", "deps"}};
  auto done = platform::run(c);
  EXPECT_TRUE(done.ok() && done->success()) << (done ? done->err : done.error());
  std::set<std::string> files;
  if (!done) return files;
  const fs::path source = fs::canonical(source_dir());
  bool in_helper = false;
  for (std::string_view line : base::split_lines(done->out)) {
    if (line.empty()) continue;
    if (line.front() != ' ') {
      in_helper = line.find("CMakeFiles/varnoke-hosts-helper-test.dir/") != std::string_view::npos;
      continue;
    }
    if (!in_helper) continue;
    const std::string_view trimmed = base::trim_white_space(line);
    fs::path file = fs::path(std::string(trimmed));
    if (file.is_relative()) file = fs::path(VARNOKE_BUILD_PATH) / file;
    file = fs::weakly_canonical(file);
    const fs::path relative = file.lexically_relative(source);
    if (relative.empty() || *relative.begin() == "..") continue;  // system headers
    files.insert(relative.string());
  }
  return files;
}

TEST(InstallHostsHelper, ItsDigestCoversEveryFileCompiledIntoTheHelper) {
  platform::Command c{"/bin/bash",
                      {(source_dir() / "scripts/install-hosts-helper").string(), "--list-sources"}};
  auto listed = platform::run(c);
  ASSERT_TRUE(listed.ok() && listed->success()) << (listed ? listed->err : listed.error());
  const std::set<std::string> digested = lines_of(listed->out);

  const std::set<std::string> compiled = compiled_into_helper();
  // The record holds the shared sources and the headers they read.
  ASSERT_TRUE(compiled.count("src/base/fd_io.cpp")) << "no dependency record for the helper";
  ASSERT_TRUE(compiled.count("src/base/result.h"));
  for (const std::string& file : compiled) {
    EXPECT_TRUE(digested.count(file)) << file << " is compiled into the helper but not digested";
  }
  for (const char* file :
       {"tools/varnoke-hosts-helper/CMakeLists.txt", "scripts/templates/hosts-helper.policy"}) {
    EXPECT_TRUE(digested.count(file)) << file;
  }
}

}  // namespace
}  // namespace varnoke::test
