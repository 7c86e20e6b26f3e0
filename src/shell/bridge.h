#pragma once

#include <string>

#include "base/json.h"
#include "shell/window.h"

// The page bridge: a script at document start defines window.__VARNOKE__ in
// a window's top frame; its calls arrive as script messages with a reply,
// are handed to the shell on the main thread and answered with an envelope
// {"ok":true,"value":…} or {"ok":false,"error":"…"}. Events go the other way,
// to the listeners the page registered with window.__VARNOKE__.listen.
namespace varnoke::shell {

// Puts the bridge into the window's view (a fresh token, the script, the
// message handler). Calls reach `window.shell->handle_call`.
void install_bridge(Window& window, const std::string& update_url, const std::string& ip_echo_url);

// Hands an event to the page's listeners (main thread).
void dispatch_event(Window& window, const std::string& event, const Json& payload);

// Disconnects the message handler and lets go of the content manager.
void remove_bridge(Window& window);

}  // namespace varnoke::shell
