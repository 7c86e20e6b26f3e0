#pragma once

#include <string_view>

namespace varnoke::log {

enum class Sink { StandardOutput, StandardError };

// Where diagnostic lines go. The application writes them to standard output;
// the headless runner keeps standard output for its protocol and sends them to
// standard error.
void set_sink(Sink sink);

// Writes one diagnostic line ("DEBUG: ..." and the like), whole, with a line
// end. Safe from any thread. Never pass a secret.
void line(std::string_view text);

}  // namespace varnoke::log
