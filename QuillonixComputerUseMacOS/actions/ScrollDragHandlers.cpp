/*
 * Scrolls and drags inside the snapshot's window. A scroll at a point is a wheel event; a scroll
 * of an element repeats the element's own page action if it offers one and the page count is
 * whole, and otherwise sends a wheel event to the centre of its visible part. For element scrolls
 * a ScrollMovement is made before the scroll and asked for its verification afterwards. A drag
 * runs between two elements or two window points and is posted to the process as synthetic events.
 */
#include "actions/ScrollDragHandlers.h"

#include "actions/MouseInput.h"
#include "actions/ScrollMovement.h"
#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "platform/AXElementReads.h"
#include "snapshot/AppStateObserver.h"

#include "QuillonixComputerUseMacOSCore/ActionArgumentValidation.h"
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quillonix {
namespace {

// Each page action is a separate accessibility round trip into the target;
// a request for more pages than this is refused instead of tying the
// provider up, and instead of silently scrolling less than was asked.
constexpr std::int64_t maxAccessibilityPages = 100;

// `direction` must start with a lower-case ASCII letter, which scroll() ensures by validating it
// first: for "down", 'd' - 'a' + 'A' is 'D', giving "AXScrollDownByPage".
std::string pageAction(const std::string& direction) {
    std::string capitalised = direction;
    capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    return "AXScroll" + capitalised + "ByPage";
}

// `pages` as a whole count when it is one that converts exactly.
std::optional<std::int64_t> wholePages(double pages) {
    // 2^63 itself does not fit; every double below it that is whole does.
    constexpr double limit = 9223372036854775808.0;
    // The range is tested before the cast because converting a double that does not fit is
    // undefined. 2.5 gives nothing, infinity is stopped by the limit, and NaN fails the first test
    // because it differs from itself. The lower bound is allowed, as -2^63 does fit.
    if (std::trunc(pages) != pages || pages >= limit || pages < -limit) return std::nullopt;
    return static_cast<std::int64_t>(pages);
}

// Where a wheel event reaches the element: the centre of the part of it
// that the window shows. A table or a page taller than the window has its
// centre below the window's edge, where the event would reach another
// window or none.
std::optional<platform::Point> visibleCenter(platform::Accessibility& accessibility, const Snapshot& snapshot,
                                             const ElementRecord& record) {
    const std::optional<platform::Rect> frame = localFrame(accessibility, snapshot, record);
    if (!frame) return std::nullopt;
    // The frame is relative to the window, so the window's own rectangle starts at 0, 0. With a
    // window 600 high, a table from y 100 to 2100 has its centre at 1100, but the shown part runs
    // from 100 to 600 and its centre is 350. Without an overlap the whole frame is used.
    const platform::Rect window{{0, 0}, snapshot.windowBounds.size};
    const platform::Rect shown = platform::intersection(*frame, window).value_or(*frame);
    return screenPoint(snapshot, shown.midX(), shown.midY());
}

} // namespace

ActionRecord ScrollDragHandlers::scroll(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    const std::string direction =
        validatedOrRaise(core::ActionArgumentValidation::scrollDirection(requiredString(params, "direction")));
    const double pages =
        validatedOrRaise(core::ActionArgumentValidation::positiveNumber(numberIfPresent(params, "pages"), 1, "pages"));
    const std::optional<std::int64_t> index = optionalInteger(params, "elementIndex");

    // Without an element there is nothing to watch for movement, so this record carries no
    // verification.
    if (!index) {
        const double x = requiredNumber(params, "x");
        const double y = requiredNumber(params, "y");
        Input::scroll(context.platform, snapshot.app.pid, screenPoint(snapshot, x, y), direction, pages);
        return actionMetadata("synthetic", std::nullopt, std::nullopt);
    }

    const ElementRecord& record = element(*index, snapshot);
    const std::string action = pageAction(direction);
    const std::optional<std::int64_t> whole = wholePages(pages);
    // A count such as 2.5 cannot be made of whole page actions, so it takes the wheel path even
    // when the element offers the action.
    if (whole && std::find(record.actions.begin(), record.actions.end(), action) != record.actions.end()) {
        if (*whole > maxAccessibilityPages) {
            throw ProviderError::coded("invalid_argument", "pages is out of range");
        }
        platform::Accessibility& accessibility = context.platform.accessibility();
        // Has to exist before the first page action, as its verification() is asked after the
        // last.
        ScrollMovement movement(context.platform, snapshot, record);
        for (std::int64_t page = 0; page < std::max<std::int64_t>(*whole, 1); ++page) {
            // Read afresh for every page, since the element's actions can change while it scrolls.
            // A page for which the action is not offered is skipped without an error, and the
            // outcome is reported by `movement`, not by the status of the calls.
            const std::vector<std::string> current = AXElementReads::actions(accessibility, record.element);
            const bool offered = std::any_of(current.begin(), current.end(), [&](const std::string& name) {
                return core::UnicodeText::caseInsensitiveEquals(name, action);
            });
            if (offered) accessibility.performAction(record.element, action);
        }
        return actionMetadata("accessibility", action, std::nullopt, movement.verification());
    }

    const std::optional<platform::Point> center = visibleCenter(context.platform.accessibility(), snapshot, record);
    if (!center) {
        throw ProviderError::coded("element_not_found",
                                   "element " + std::to_string(*index) + " has no scrollable frame");
    }
    // Made only once a point is known, and still ahead of the wheel event, the same order as for
    // page actions.
    ScrollMovement movement(context.platform, snapshot, record);
    Input::scroll(context.platform, snapshot.app.pid, *center, direction, pages);
    return actionMetadata("synthetic", std::nullopt, std::string("actionUnsupported"), movement.verification());
}

ActionRecord ScrollDragHandlers::drag(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    const std::optional<std::int64_t> fromIndex = optionalInteger(params, "fromElementIndex");
    // The target index is read only together with the source index. If just one of them is given,
    // the request falls to the coordinates and all four are required.
    const std::optional<std::int64_t> toIndex =
        fromIndex ? optionalInteger(params, "toElementIndex") : std::optional<std::int64_t>();

    platform::Point start;
    platform::Point end;
    if (fromIndex && toIndex) {
        const ElementRecord& from = element(*fromIndex, snapshot);
        const ElementRecord& to = element(*toIndex, snapshot);
        platform::Accessibility& accessibility = context.platform.accessibility();
        const std::optional<platform::Point> fromCenter = elementCenter(accessibility, snapshot, from);
        const std::optional<platform::Point> toCenter = elementCenter(accessibility, snapshot, to);
        // Both centres are known before the first event is posted, so a missing frame cannot leave
        // a drag half done.
        if (!fromCenter || !toCenter) {
            throw ProviderError::coded("element_not_found", "drag element has no frame");
        }
        start = *fromCenter;
        end = *toCenter;
    } else {
        const double fromX = requiredNumber(params, "fromX");
        const double fromY = requiredNumber(params, "fromY");
        const double toX = requiredNumber(params, "toX");
        const double toY = requiredNumber(params, "toY");
        // Both points are converted with the same snapshot, so they refer to one position of the
        // window.
        start = screenPoint(snapshot, fromX, fromY);
        end = screenPoint(snapshot, toX, toY);
    }
    // Posted to the process by its pid, and the window is not brought forward here. Nothing is
    // read back afterwards, so the record makes no claim about the drop.
    Input::drag(context.platform, snapshot.app.pid, start, end);
    return actionMetadata("synthetic", std::nullopt, std::nullopt);
}

} // namespace quillonix
