#pragma once

#include <filesystem>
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

// Appends "[%Y-%m-%d %H:%M:%S] message" and a line feed to `file` (failures
// ignored) and writes "DEBUG: message" as a diagnostic line.
void append_debug_log(const std::filesystem::path& file, std::string_view message);

}  // namespace varnoke::log
