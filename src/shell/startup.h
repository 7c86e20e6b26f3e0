#pragma once

#include <functional>

#include "manifest/config.h"

namespace varnoke::shell {

// The program's start-up: builds the shell (plugins, setup hook, command
// handler), builds the application context on a thread of
// its own and runs the shell. Answers the process exit code: 0 when the last
// window closed or the page asked to exit, 101 when start-up failed.
// `adjust`, when given, may change the context before the shell runs (test
// programs only).
int build_and_run_app(int argc, char** argv,
                      const std::function<void(manifest::AppContext&)>& adjust = {});

}  // namespace varnoke::shell
