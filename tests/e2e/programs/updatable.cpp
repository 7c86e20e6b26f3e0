// The application as built, but checking update packages against the key in
// VARNOKE_TEST_UPDATE_PUBKEY: the end-to-end update flow signs its packages
// with a key pair it makes at test time. The program that ships reads no such
// setting.
#include <unistd.h>

#include <cstdio>

#include "platform/paths.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  int code = varnoke::shell::build_and_run_app(argc, argv, [](varnoke::manifest::AppContext& c) {
    if (auto key = varnoke::platform::env("VARNOKE_TEST_UPDATE_PUBKEY"))
      c.manifest.plugins["updater"]["pubkey"] = *key;
  });
  std::fflush(nullptr);
  ::_exit(code);
}
