#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "base/command.h"
#include "base/json.h"
#include "base/tasks.h"

namespace varnoke::app {

// The command handler of the shell. Answers false (and leaves the responder
// alone) for a name that is not one of the 92 commands; the shell then
// rejects the call with "Command {} not found". Otherwise the call is
// answered exactly once:
// - a synchronous command runs on `serial` (the calling window's worker)
//   after the synchronous calls handed to it before, so they finish one at a
//   time in the order they were sent; without `serial` (the headless runner)
//   it runs on the calling thread and is answered before this returns;
// - a task command runs on a thread of its own and is answered when it
//   finishes, before or after calls sent later.
// The name is looked up and a task started on the calling thread: neither
// waits for a synchronous command that is running. `caller` names the
// window the call came from (none for the runner); it travels with the call
// to the commands that take it.
bool invoke_handler(App& app, const std::string& name, Json args,
                    std::shared_ptr<base::Responder> responder,
                    base::SerialWorker* serial = nullptr, const base::Caller& caller = {});

// The same for one entry of a command table (the catalogue's or a test's
// own); `entry` must outlive the call.
void dispatch(const base::CommandEntry& entry, App& app, Json args,
              std::shared_ptr<base::Responder> responder, base::SerialWorker* serial = nullptr,
              const base::Caller& caller = {});

// The shell's own text for a name that matches no command.
std::string command_not_found(const std::string& name);

}  // namespace varnoke::app
