// The simulated desktop's window server, capture engine and screens.

#include "platform/simulated/DesktopModel.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/WindowPixels.h"

#include <algorithm>
#include <cmath>

namespace quillonix::platform::simulated {
namespace {

// Picks the first screen in list order that the bounds touch, not the one with the largest
// overlap. A window off every screen takes the main screen's scale, and 2.0 if there is no valid
// main screen.
double backingScaleFor(const SimulatedDesktop::Model& model, const Rect& bounds) {
    for (const auto& screen : model.screens) {
        if (intersects(screen.frame, bounds)) {
            return screen.backingScale;
        }
    }
    if (model.mainScreen && *model.mainScreen < model.screens.size()) {
        return model.screens[*model.mainScreen].backingScale;
    }
    return 2.0;
}

// Returns a copy of the window's cached pixels, redrawing only when the size differs. One size is
// kept per window, and a change of content alone does not invalidate it. It writes to the window,
// so the caller must hold the desktop's lock.
PixelImage windowPixels(LiveWindow& window, int width, int height) {
    if (!window.pixels || window.pixels->width != width || window.pixels->height != height) {
        const auto& content = window.description.content;
        // A seed of 0 means none was given, so the window's number takes its place.
        window.pixels = std::make_shared<const PixelImage>(renderWindowPixels(
            content.pattern, content.seed != 0 ? content.seed : window.description.number, width, height));
    }
    return *window.pixels;
}

// Screen frames are kept in global top-left coordinates; the screen list
// reports them flipped, with the origin at the bottom-left of the first
// screen.
Rect flipped(const Rect& frame, double primaryHeight) {
    // With a first screen 900 high, a frame at y 100 and 200 high ends at 300 from the top, so its
    // flipped y is 600.
    return makeRect(frame.origin.x, primaryHeight - (frame.origin.y + frame.size.height), frame.size.width,
                    frame.size.height);
}

ScreenInfo screenInfo(const ScreenDescription& screen, double primaryHeight) {
    return ScreenInfo{flipped(screen.frame, primaryHeight), flipped(screen.visibleFrame, primaryHeight),
                      screen.backingScale, screen.displayNumber};
}

// The first screen sets the height for flipping, even when another one is the main screen.
double primaryHeight(const SimulatedDesktop::Model& model) {
    return model.screens.empty() ? 0 : model.screens.front().frame.size.height;
}

} // namespace

// Builds one record per listed window, front to back, then appends the extra records. The second
// argument has no effect.
std::optional<nlohmann::json> SimulatedDesktop::copyWindowInfo(unsigned options, std::uint32_t) {
    std::lock_guard lock(mutex_);
    // The override replaces the whole list, unfiltered, and wins even when the list is marked
    // unavailable.
    if (model_->windowListOverride) {
        return model_->windowListOverride;
    }
    if (!model_->windowListAvailable) {
        return std::nullopt;
    }
    nlohmann::json records = nlohmann::json::array();
    for (auto index : model_->zOrder) {
        const auto& window = model_->windows[index];
        const bool visible = model_->windowVisible(index);
        // Without the on-screen option the list also holds open windows that
        // are off screen (minimised, or of a hidden application).
        if (!window.open || (!visible && (options & windowlist::optionOnScreenOnly))) {
            continue;
        }
        if ((options & windowlist::excludeDesktopElements) && window.description.desktopElement) {
            continue;
        }
        const auto& owner = model_->applications[window.application];
        nlohmann::json record = {
            {windowinfo::ownerPID, owner.pid},
            {windowinfo::ownerName, owner.name},
            {windowinfo::number, window.description.number},
            {windowinfo::layer, window.description.layer},
            {windowinfo::bounds,
             {{"X", window.bounds.origin.x},
              {"Y", window.bounds.origin.y},
              {"Width", window.bounds.size.width},
              {"Height", window.bounds.size.height}}},
            {windowinfo::alpha, window.description.alpha},
            {windowinfo::sharingState, window.description.sharingState},
            {windowinfo::isOnscreen, visible && window.description.onScreen},
        };
        // An untitled window has no name key at all, rather than an empty one.
        if (window.description.title) {
            record[windowinfo::name] = *window.description.title;
        }
        // Overrides come after the derived fields so they can replace them, and omissions come
        // last, so an omitted key is gone even if an override set it.
        for (const auto& [key, value] : window.description.recordOverrides.items()) {
            record[key] = value;
        }
        for (const auto& key : window.description.omittedKeys) {
            record.erase(key);
        }
        records.push_back(std::move(record));
    }
    // These are added as they stand; the options do not filter them.
    for (const auto& record : model_->extraWindowRecords) {
        records.push_back(record);
    }
    return records;
}

// Draws a window at its backing scale. It gives nothing without permission, for an unknown or
// invisible window, or for one that offers no image. The permission is only read here, so the call
// does not count as a probe.
std::optional<PixelImage> SimulatedDesktop::createWindowImage(std::uint32_t windowId, unsigned) {
    std::lock_guard lock(mutex_);
    if (!model_->screenCapture.granted()) {
        return std::nullopt;
    }
    const auto index = model_->windowByNumber(windowId);
    if (!index || !model_->windowVisible(*index)) {
        return std::nullopt;
    }
    auto& window = model_->windows[*index];
    if (!window.description.capture.imageAvailable) {
        return std::nullopt;
    }
    const double scale = backingScaleFor(*model_, window.bounds);
    // A described pixel size wins over the derived one. Rounding up keeps a partial last pixel:
    // 100.3 points at scale 2 make 201 pixels.
    const int width = window.description.content.pixelWidth.value_or(
        static_cast<int>(std::ceil(window.bounds.width() * scale)));
    const int height = window.description.content.pixelHeight.value_or(
        static_cast<int>(std::ceil(window.bounds.height() * scale)));
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return windowPixels(window, width, height);
}

// The desktop's grey with every visible window that offers an image drawn
// over it, back to front, one pixel a point.
std::optional<PixelImage> SimulatedDesktop::createScreenImage(const Rect& area) {
    std::lock_guard lock(mutex_);
    if (!model_->screenCapture.granted() || model_->screens.empty()) return std::nullopt;
    // Grows into the smallest rectangle holding the part of the area on each screen. For screens
    // spanning x 0 to 1000 and 1000 to 2000, an area from 900 to 1100 yields two parts that join
    // to 900 to 1100. Any gap between screens inside it stays grey.
    std::optional<Rect> onScreens;
    for (const auto& screen : model_->screens) {
        if (const auto part = intersection(area, screen.frame)) {
            if (!onScreens) {
                onScreens = *part;
                continue;
            }
            const double left = std::min(onScreens->origin.x, part->origin.x);
            const double top = std::min(onScreens->origin.y, part->origin.y);
            const double right = std::max(onScreens->origin.x + onScreens->size.width, part->origin.x + part->size.width);
            const double bottom =
                std::max(onScreens->origin.y + onScreens->size.height, part->origin.y + part->size.height);
            onScreens = makeRect(left, top, right - left, bottom - top);
        }
    }
    if (!onScreens) return std::nullopt;
    // Whole points make every later offset an exact pixel index. Origin and size are floored
    // separately, so x 10.6 with width 20.9 becomes 10 and 20.
    const Rect shown = makeRect(std::floor(onScreens->origin.x), std::floor(onScreens->origin.y),
                                std::floor(onScreens->size.width), std::floor(onScreens->size.height));
    // Checked in doubles before the casts and the allocation, so a huge area can neither overflow
    // an int nor claim the memory. 8000 by 8000 is just allowed.
    if (shown.size.width < 1 || shown.size.height < 1 || shown.size.width * shown.size.height > 64e6) {
        return std::nullopt;
    }
    PixelImage image;
    image.width = static_cast<int>(shown.size.width);
    image.height = static_cast<int>(shown.size.height);
    // This fills the alpha bytes too; the loop after it makes them opaque.
    image.rgba.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4, 0x60);
    for (std::size_t alpha = 3; alpha < image.rgba.size(); alpha += 4) image.rgba[alpha] = 0xFF;
    // The order is stored front to back, so walking it in reverse lets nearer windows overwrite
    // those behind.
    for (auto order = model_->zOrder.rbegin(); order != model_->zOrder.rend(); ++order) {
        auto& window = model_->windows[*order];
        if (!model_->windowVisible(*order) || !window.description.capture.imageAvailable) continue;
        const Rect bounds = makeRect(std::floor(window.bounds.origin.x), std::floor(window.bounds.origin.y),
                                     std::floor(window.bounds.size.width), std::floor(window.bounds.size.height));
        const auto part = intersection(bounds, shown);
        // The size test keeps a window thinner than one point from being drawn with a zero width
        // or height.
        if (!part || bounds.size.width < 1 || bounds.size.height < 1) continue;
        // Drawn at one pixel a point, this replaces a cached image of another size, so the next
        // createWindowImage at scale 2 redraws.
        const PixelImage pixels =
            windowPixels(window, static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height));
        const int columns = static_cast<int>(part->size.width);
        for (int row = 0; row < static_cast<int>(part->size.height); ++row) {
            // The overlap lies inside both rectangles, so these offsets are not negative. With the
            // window at x 100 and the shown area at x 150, the overlap starts at 150: sourceX is
            // 50 and targetX is 0.
            const int sourceX = static_cast<int>(part->origin.x - bounds.origin.x);
            const int sourceY = static_cast<int>(part->origin.y - bounds.origin.y) + row;
            const int targetX = static_cast<int>(part->origin.x - shown.origin.x);
            const int targetY = static_cast<int>(part->origin.y - shown.origin.y) + row;
            if (sourceY >= pixels.height || targetY >= image.height) break;
            // Clamped to what is left of both rows, so a copy cannot run on into the next row.
            const int count = std::min({columns, pixels.width - sourceX, image.width - targetX});
            if (count <= 0) continue;
            // Four bytes a pixel, copied without blending: the window's alpha value plays no part.
            // The row offset is widened before multiplying so that it does not overflow an int.
            std::copy_n(pixels.rgba.begin() + (static_cast<std::ptrdiff_t>(sourceY) * pixels.width + sourceX) * 4,
                        count * 4,
                        image.rgba.begin() + (static_cast<std::ptrdiff_t>(targetY) * image.width + targetX) * 4);
        }
    }
    return image;
}

// Decides the outcome under the lock but submits it after releasing it, so the completion can call
// back into the desktop without deadlocking on the mutex.
void SimulatedDesktop::getShareableContent(std::function<void(ShareableContentOutcome)> completion) {
    ShareableContentOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        // A set error is reported whether or not the permission is granted.
        if (model_->shareableContentError) {
            outcome = CaptureError{*model_->shareableContentError};
        } else if (!model_->screenCapture.granted()) {
            outcome = CaptureError{"The user declined TCCs for application, window, display capture"};
        } else {
            ShareableContent content;
            for (auto index : model_->zOrder) {
                const auto& window = model_->windows[index];
                // If nothing qualifies, the outcome is still content, with an empty window list,
                // not an error.
                if (!model_->windowVisible(index) || !window.description.capture.listed) {
                    continue;
                }
                content.windows.push_back(ShareableWindow{window.description.number,
                                                          model_->applications[window.application].pid,
                                                          window.description.title, window.bounds,
                                                          window.description.onScreen});
            }
            outcome = std::move(content);
        }
    }
    // Even with no delay the result goes through the queue instead of being called directly. The
    // lambda is mutable so that the outcome can be moved out.
    completions_.submit(std::chrono::milliseconds(0),
                        [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
                            completion(std::move(outcome));
                        });
}

// Works out the outcome, delay and whether to answer at all under the lock, then hands over the
// completion once it is released.
void SimulatedDesktop::captureWindowImage(std::uint32_t windowId, const CaptureConfiguration& configuration,
                                          std::function<void(CaptureOutcome)> completion) {
    CaptureOutcome outcome;
    int delay = 0;
    bool never = false;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any check, so refused captures show up in captureRequests() too.
        model_->captureRequests.emplace_back(windowId, configuration);
        const auto index = model_->windowByNumber(windowId);
        if (!model_->screenCapture.granted()) {
            outcome = CaptureError{"The user declined TCCs for application, window, display capture"};
        } else if (!index || !model_->windowVisible(*index) || !model_->windows[*index].description.capture.listed) {
            // Unknown, invisible and unlisted windows share this answer. Like the permission
            // refusal, it leaves the delay at 0 and never false, so it is not held back.
            outcome = CaptureError{"The window is not available for capture"};
        } else {
            auto& window = model_->windows[*index];
            const auto& capture = window.description.capture;
            // Read before the error is looked at, so a described error can also arrive late or not
            // at all.
            delay = capture.delayMilliseconds;
            never = capture.neverCompletes;
            if (capture.error) {
                outcome = CaptureError{*capture.error};
            } else if (configuration.width <= 0 || configuration.height <= 0) {
                outcome = CaptureError{"Invalid stream configuration"};
            } else {
                // The requested size decides here, not the window's bounds or scale: asking for
                // 640 by 480 gives exactly that.
                outcome = windowPixels(window, configuration.width, configuration.height);
            }
        }
    }
    auto deliver = [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        completion(std::move(outcome));
    };
    // Here the delay is ignored, and the closure goes to abandon in place of submit.
    if (never) {
        completions_.abandon(std::move(deliver));
        return;
    }
    completions_.submit(std::chrono::milliseconds(delay), std::move(deliver));
}

// Keeps the described order, so the first entry is the screen whose height anchors the flipping.
std::vector<ScreenInfo> SimulatedDesktop::screens() {
    std::lock_guard lock(mutex_);
    std::vector<ScreenInfo> result;
    const double height = primaryHeight(*model_);
    for (const auto& screen : model_->screens) {
        result.push_back(screenInfo(screen, height));
    }
    return result;
}

std::optional<ScreenInfo> SimulatedDesktop::mainScreen() {
    std::lock_guard lock(mutex_);
    // The index may be absent or past the end of the list; both mean there is no main screen.
    if (!model_->mainScreen || *model_->mainScreen >= model_->screens.size()) {
        return std::nullopt;
    }
    return screenInfo(model_->screens[*model_->mainScreen], primaryHeight(*model_));
}

// Returns the frame as stored, in top-left coordinates, unlike screens() and mainScreen(), which
// flip it. An unknown number gives a default Rect, and the first match wins if a number occurs
// twice.
Rect SimulatedDesktop::displayBounds(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex_);
    for (const auto& screen : model_->screens) {
        if (screen.displayNumber == displayNumber) {
            return screen.frame;
        }
    }
    return Rect{};
}

} // namespace quillonix::platform::simulated
