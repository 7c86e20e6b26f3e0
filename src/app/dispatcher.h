#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "base/command.h"
#include "base/json.h"

namespace varnoke::app {

// The command handler of the shell. Answers false (and leaves the responder
// alone) for a name that is not one of the 92 commands; the shell then
// rejects the call with "Command {} not found". Otherwise the call is
// answered exactly once: before returning for synchronous commands, from a
// worker thread for task commands.
bool invoke_handler(App& app, const std::string& name, Json args,
                    std::shared_ptr<base::Responder> responder);

// The shell's own text for a name that matches no command.
std::string command_not_found(const std::string& name);

}  // namespace varnoke::app
