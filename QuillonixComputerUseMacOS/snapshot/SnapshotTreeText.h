#pragma once

#include "windows/AppDescriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace quillonix {

// The text an agent reads: an "App=" line, a "Window:" line, an empty line,
// the rendered element lines, an empty line and the focused-element line.
// Lines are joined with line feeds; no line feed at the end.
std::string snapshotTreeText(const AppDescriptor& app, const std::string& windowTitle,
                             const std::vector<std::string>& lines, const std::optional<std::string>& focusedLine);

} // namespace quillonix
