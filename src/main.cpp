// varnoke: the desktop application.
#include <cstdio>

#include <unistd.h>

#include "shell/startup.h"

int main(int argc, char** argv) {
  int code = varnoke::shell::build_and_run_app(argc, argv);
  // Server processes started by the program keep running; nothing of ours
  // needs tearing down, and running tasks are not waited for.
  std::fflush(nullptr);
  ::_exit(code);
}
