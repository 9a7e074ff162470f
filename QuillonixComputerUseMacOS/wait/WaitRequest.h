#pragma once

#include "protocol/JSONValue.h"

#include <chrono>
#include <string>

namespace quillonix {

// What a "wait" request waits for, read from its parameters:
// "until": "appears" (the default when "text", "role" or "name" is given),
// "disappears", "treeChanges" (the default otherwise), "windowOpens" or
// "windowCloses"; "text" (occurs in the window), "role" and "name" (an
// element, the name a pattern with * and ?); "timeout" in seconds (default
// 5, at most 30). Raises ProviderError "invalid_argument" for anything else.
struct WaitRequest {
    enum class Until { appears, disappears, treeChanges, windowOpens, windowCloses };

    Until until = Until::treeChanges;
    std::string text;
    std::string role;
    std::string name;
    std::chrono::nanoseconds timeout{0};

    static WaitRequest read(const JSONObject& params);
    static const char* untilName(Until until);
};

} // namespace quillonix
