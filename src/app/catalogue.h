#pragma once

#include <span>
#include <string_view>

#include "base/command.h"

namespace varnoke::app {

// The commands the page may call: every feature's table, in the order the
// features are listed.
std::span<const base::CommandEntry> catalogue();

// The entry with exactly this name (byte for byte), or nothing.
const base::CommandEntry* find_command(std::string_view name);

// Registers every feature's long-lived state with the application.
void register_feature_state(base::StateRegistry& registry, const base::Context& app);

// Lets every feature end what the closed window `caller` had opened.
void end_window_state(base::Context& app, const base::Caller& caller);

}  // namespace varnoke::app
