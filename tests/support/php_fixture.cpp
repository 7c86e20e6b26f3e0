/*
 * Runs the provision script of the source tree, then looks in the PHP root of the data folder for
 * a version folder and returns its paths. Failures are thrown as std::runtime_error, with the
 * script's output where there is any.
 */
#include "support/php_fixture.h"

#include <stdexcept>

#include "platform/layout.h"
#include "platform/process.h"
#include "support/invoker.h"

namespace fs = std::filesystem;

namespace varnoke::test {

PhpVersionFixture provision_php(const fs::path& data_dir, const fs::path& install_dir) {
  platform::Command command;
  command.program = (source_dir() / "scripts" / "provision").string();
  command.args = {"--install-dir", install_dir.string(), "--data-dir", data_dir.string()};
  auto done = platform::run(command);
  if (!done || !done->success()) {
    throw std::runtime_error("scripts/provision failed: " +
                             (done ? done->out + done->err : done.error()));
  }
  const fs::path root = platform::layout::php_root(data_dir);
  for (const auto& entry : fs::directory_iterator(root)) {
    // Entries without a php.ini are passed over; the first match wins, in no particular order.
    if (!fs::exists(entry.path() / "etc" / "php.ini")) continue;
    PhpVersionFixture v;
    v.version = entry.path().filename();
    v.dir = entry.path();
    v.ini = v.dir / "etc" / "php.ini";
    v.ext = v.dir / "ext";
    v.php_cgi = v.dir / "php-cgi";
    return v;
  }
  throw std::runtime_error("scripts/provision made no PHP version in " + root.string());
}

}  // namespace varnoke::test
