/*
 * Starts the opener as a detached process and passes on only a failure to start it.
 */
#include "platform/desktop.h"

#include "platform/constants.h"
#include "platform/process.h"

namespace varnoke::platform {

Status open_with_desktop(const std::string& target) {
  auto pid = spawn_detached(Command{kDesktopOpener, {target}});
  if (!pid) return pid.take_error();
  return unit;
}

}  // namespace varnoke::platform
