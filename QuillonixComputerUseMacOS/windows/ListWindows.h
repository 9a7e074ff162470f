#pragma once

#include "windows/AppDescriptor.h"

#include <nlohmann/json.hpp>

namespace quillonix {

namespace platform { class Platform; }

// The "listWindows" result for a resolved application: its summary and its
// layer-0 on-screen windows, best first, numbered as "windowIndex" counts.
nlohmann::json listWindowsResult(platform::Platform& platform, const AppDescriptor& app);

} // namespace quillonix
