/*
 * Looks a command up by name and runs it on a task thread, on the caller's serial worker or on the
 * current thread. The three paths share one step that turns the result or a thrown exception into
 * an answer, which then goes to the responder.
 */
#include "app/dispatcher.h"

#include <exception>

#include "app/catalogue.h"

namespace varnoke::app {
namespace {

using base::Answer;
using base::CommandEntry;
using base::Responder;
using base::Route;

// Decode, call and encode, turning anything thrown into an error answer so
// that every call is answered exactly once.
Answer run_entry(const CommandEntry& entry, App& app, const base::Caller& caller,
                 const Json& args) {
  try {
    return entry.run(app, caller, args);
  } catch (const std::exception& e) {
    return Answer::failure(e.what());
  }
}

}  // namespace

bool invoke_handler(App& app, const std::string& name, Json args,
                    std::shared_ptr<Responder> responder, base::SerialWorker* serial,
                    const base::Caller& caller) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) return false;
  dispatch(*entry, app, std::move(args), std::move(responder), serial, caller);
  return true;
}

void dispatch(const CommandEntry& entry, App& app, Json args, std::shared_ptr<Responder> responder,
              base::SerialWorker* serial, const base::Caller& caller) {
  // The route is tested before the worker, so a task command never occupies the worker even when
  // one is given.
  if (entry.route == Route::Task) {
    // The closure may run after this function has returned. It therefore owns the arguments and a
    // copy of the caller, while the entry and the application are held by reference and must still
    // exist then. The responder is copied, not moved, because the rejection below still needs it.
    auto started = app.tasks().spawn([&entry, &app, caller, args = std::move(args), responder] {
      responder->settle(run_entry(entry, app, caller, args));
    });
    if (!started) responder->reject(started.error());
  } else if (serial != nullptr) {
    auto queued = serial->post([&entry, &app, caller, args = std::move(args), responder] {
      responder->settle(run_entry(entry, app, caller, args));
    });
    if (!queued) responder->reject(queued.error());
  } else {
    responder->settle(run_entry(entry, app, caller, args));
  }
}

std::string command_not_found(const std::string& name) {
  return "Command " + name + " not found";
}

}  // namespace varnoke::app
