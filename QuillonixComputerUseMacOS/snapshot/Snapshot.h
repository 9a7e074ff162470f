#pragma once

#include "platform/Geometry.h"
#include "snapshot/ElementRecord.h"
#include "windows/AppDescriptor.h"
#include "windows/WindowScreenshot.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix {

// One observation of one window: the rendered tree text, the records behind
// its element numbers, and the screenshot fields.
struct Snapshot {
    std::string id;  // a random upper-case UUID, new per observation
    AppDescriptor app;
    std::string windowTitle;
    platform::Rect windowBounds;  // screen points, origin top-left
    std::uint32_t windowId = 0;
    std::int64_t windowLayer = 0;
    std::string treeText;
    std::optional<int> focusedElementId;
    std::optional<ScreenshotPayload> screenshot;
    ScreenshotStatus screenshotStatus = ScreenshotSkipped{};
    platform::Size screenshotScale{1, 1};
    std::optional<std::string> screenshotEngine;
    // Records are immutable and shared between copies.
    std::map<int, std::shared_ptr<const ElementRecord>> elements;
    bool truncated = false;
    bool maxDepthReached = false;
    // Whether the window was the active window of the frontmost application
    // when observed, and whether keystrokes sent then would reach it (what
    // the keyboard actions check before they send any).
    bool windowIsActive = false;
    bool keyboardReachesWindow = false;

    // The same snapshot without any screenshot data: what the store keeps.
    Snapshot withoutScreenshot() const;
};

// A remembered snapshot and every store key it went in under.
struct CachedSnapshotEntry {
    std::string snapshotId;
    std::vector<std::string> keys;  // in storing order
    std::chrono::nanoseconds createdAt{0};  // the platform clock's time
    bool operator==(const CachedSnapshotEntry&) const = default;
};

} // namespace quillonix
