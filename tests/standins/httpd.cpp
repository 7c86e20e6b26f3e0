// A stand-in for Apache in tests of how it is started. It writes one line to
// standard output and one to standard error, records how it was started into
// the file named by $VARNOKE_HTTPD_RECORD (written whole, then renamed into
// place) and exits 0.
//
// Record lines: "stdin: <what standard input is>", then "arg: <argument>"
// for each argument, then "env: <NAME=value>" for each variable.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  std::printf("standin httpd: out\n");
  std::fflush(stdout);
  std::fprintf(stderr, "standin httpd: err\n");

  const char* record = std::getenv("VARNOKE_HTTPD_RECORD");
  if (record == nullptr || *record == '\0') return 0;
  char target[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
  std::string staging = std::string(record) + ".part";
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out << "stdin: " << (n > 0 ? std::string(target, static_cast<size_t>(n)) : "closed") << '\n';
    for (int i = 1; i < argc; ++i) out << "arg: " << argv[i] << '\n';
    for (char** e = environ; *e != nullptr; ++e) out << "env: " << *e << '\n';
  }
  std::rename(staging.c_str(), record);
  return 0;
}
