/*
 * Copies a snapshot with its screenshot fields put back to defaults; the copied element pointers
 * share their records.
 */
#include "snapshot/Snapshot.h"

namespace quillonix {

Snapshot Snapshot::withoutScreenshot() const {
    Snapshot copy = *this;
    copy.screenshot.reset();
    copy.screenshotStatus = ScreenshotSkipped{};
    copy.screenshotScale = platform::Size{1, 1};
    copy.screenshotEngine.reset();
    return copy;
}

} // namespace quillonix
