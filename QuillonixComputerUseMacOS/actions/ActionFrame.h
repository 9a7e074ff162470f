#pragma once

#include "platform/Geometry.h"
#include "protocol/JSONValue.h"
#include "snapshot/ElementRecord.h"
#include "snapshot/Snapshot.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillonix {

class AppStateObserver;

// The "action" member of an action result: how the action was carried out and
// how far its effect was confirmed.
using ActionRecord = nlohmann::json;
// Its "verification" member: exactly "state", "reason" or "property",
// "expected" and "actualPreview".
using VerificationRecord = nlohmann::json;

ActionRecord actionMetadata(const std::string& path, const std::optional<std::string>& actionName,
                            const std::optional<std::string>& fallbackReason,
                            const std::optional<VerificationRecord>& verification = std::nullopt);
VerificationRecord unverifiedAction(const std::string& reason, const std::optional<std::string>& expected = std::nullopt,
                                    const std::optional<std::string>& actualPreview = std::nullopt);
VerificationRecord verifiedAction(const std::string& property, const std::optional<std::string>& expected,
                                  const std::optional<std::string>& actualPreview);

// The record behind an element number of `snapshot`; "element_not_found" when
// the snapshot does not hold it.
const ElementRecord& element(std::int64_t index, const Snapshot& snapshot);
// The record of the element that had keyboard focus, if the snapshot holds it.
const ElementRecord* focusedRecord(const Snapshot& snapshot);

// Window coordinates (points from the window's top-left corner, not scaled
// by the screenshot scale) as a global screen point.
platform::Point screenPoint(const Snapshot& snapshot, double x, double y);
// The element's frame in window coordinates, read now: `snapshot` is the
// fresh observation the action acts on, so this is the frame its tree walk
// would have seen. None without a frame.
std::optional<platform::Rect> localFrame(platform::Accessibility& accessibility, const Snapshot& snapshot,
                                         const ElementRecord& record);
// The centre of the element's frame on screen; none without a frame.
std::optional<platform::Point> elementCenter(platform::Accessibility& accessibility, const Snapshot& snapshot,
                                             const ElementRecord& record);

// The observation of `snapshot` as "getAppState" renders it, with `action`
// (plus "targetWindowId") under "action".
nlohmann::json renderActionResult(ActionRecord action, const Snapshot& snapshot, AppStateObserver& observer);

// The frame every action method runs in: the handler acts (its errors end the
// request, whatever it already did stays done), then the application is
// observed again and the reply shows the state after the action. When the
// action closed or replaced an explicitly targeted window, the reply shows the
// application's window chosen afresh, marked "window_changed".
nlohmann::json actionResult(const JSONObject& params, AppStateObserver& observer,
                            const std::function<ActionRecord()>& handler);

} // namespace quillonix
