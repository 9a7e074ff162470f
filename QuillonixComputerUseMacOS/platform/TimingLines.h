#pragma once

#include <optional>
#include <string>

namespace quillonix::platform {

// Where the agent's timing records go, as its environment variable
// `variable` says: "1" for standard error (an empty text), a path that
// starts with "/" to append to that file; nothing, with timing off, for
// anything else or no variable.
std::optional<std::string> timingDestination(const char* variable);

// Writes `line` and a line feed there in one write, so that the lines of
// concurrent writers do not mix.
void writeTimingLine(const std::string& destination, const std::string& line);

} // namespace quillonix::platform
