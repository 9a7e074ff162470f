#pragma once

#include "platform/Geometry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quillonix {

// One on-screen window of the target process as the window server reports it.
struct WindowCandidate {
    std::uint32_t windowId = 0;
    std::int64_t layer = 0;  // 0 is the normal window layer
    platform::Rect bounds;   // global screen points, as reported
    std::optional<std::string> title;
    double alpha = 1.0;
    bool isOnScreen = true;
    // Never 0: a window that shares nothing is not a candidate at all.
    std::optional<std::int64_t> sharingState;

    bool operator==(const WindowCandidate&) const = default;

    // The rank: area first, then large bonuses for the normal layer, a title,
    // being on screen and being opaque. A plain sum, so a big enough window
    // outranks a smaller one that earns one of the smaller bonuses.
    std::int64_t score() const;

    // The candidate a window information record describes for `pid`, or
    // nothing when the record belongs to another process, lacks a required
    // key, holds a mistyped value, is smaller than 48 by 48 points, is
    // (almost) transparent, or is not shared.
    static std::optional<WindowCandidate> fromRecord(const nlohmann::json& record, int pid);
};

} // namespace quillonix
