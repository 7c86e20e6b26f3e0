#pragma once

#include <span>
#include <string_view>

#include "core/command.h"

namespace varnoke::core {

// The 92 commands the page may call, in catalogue order.
std::span<const CommandEntry> catalogue();

// The entry with exactly this name (byte for byte), or nothing.
const CommandEntry* find_command(std::string_view name);

}  // namespace varnoke::core
