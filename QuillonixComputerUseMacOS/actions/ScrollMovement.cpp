/*
 * Tells whether a scroll had a visible effect by comparing screen frames taken before it with
 * frames read again afterwards. The constructor must run before the scroll, since it picks the
 * elements to watch and stores their starting frames in watched_. After the scroll, verification()
 * polls look() until one frame differs or the wait runs out; an empty watched_ ends it at once
 * without a record.
 */
#include "actions/ScrollMovement.h"

#include "platform/AXElementReads.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <cmath>

namespace quillonix {
namespace {

// Extents come in whole pixels from most toolkits, in fractions from some.
constexpr double unmoved = 0.5;

// Each coordinate is compared by itself: 100.0 against 100.4 is the same place, against 100.5 it
// has moved. A change of size alone counts as movement too.
bool sameFrame(const platform::Rect& a, const platform::Rect& b) {
    return std::abs(a.origin.x - b.origin.x) < unmoved && std::abs(a.origin.y - b.origin.y) < unmoved &&
           std::abs(a.size.width - b.size.width) < unmoved && std::abs(a.size.height - b.size.height) < unmoved;
}

} // namespace

ScrollMovement::ScrollMovement(platform::Platform& platform, const Snapshot& snapshot, const ElementRecord& target)
    : platform_(platform) {
    platform::Accessibility& accessibility = platform.accessibility();
    const std::optional<platform::Rect> targetFrame = localFrame(accessibility, snapshot, target);
    if (!targetFrame) return;
    std::vector<const ElementRecord*> chosen{&target};
    for (const auto& [index, record] : snapshot.elements) {
        // The target is already in the list, so the cap cannot push it out.
        if (chosen.size() >= mostWatched) break;
        if (record.get() == &target) continue;
        const std::optional<platform::Rect> frame = localFrame(accessibility, snapshot, *record);
        if (frame && platform::intersects(*frame, *targetFrame)) chosen.push_back(record.get());
    }
    for (const ElementRecord* record : chosen) {
        // The local frames above served to find overlaps; look() compares absolute ones. An
        // element without a readable frame has no starting place and is left out.
        if (std::optional<platform::Rect> frame = AXElementReads::absoluteFrame(accessibility, record->element)) {
            watched_.push_back({record->element, *frame});
        }
    }
}

std::optional<VerificationRecord> ScrollMovement::verification() {
    if (watched_.empty()) return std::nullopt;
    platform::Clock& clock = platform_.clock();
    const std::chrono::nanoseconds deadline = clock.now() + moveWait;
    // Also bounded in rounds, for a clock whose sleeps do not advance it.
    constexpr int mostRounds = static_cast<int>(moveWait / movePoll) + 1;
    for (int round = 0;; ++round) {
        const Seen seen = look();
        if (seen == Seen::moved) return verifiedAction("position", std::nullopt, std::nullopt);
        // 1000 ms over 100 ms gives a mostRounds of 11, so a clock that stands still gets twelve
        // looks and eleven sleeps.
        if (clock.now() >= deadline || round == mostRounds) {
            // Objects that can no longer be read moved nothing that was seen.
            if (seen == Seen::nothingRead) return std::nullopt;
            return unverifiedAction("not_scrolled");
        }
        clock.sleep(movePoll);
    }
}

ScrollMovement::Seen ScrollMovement::look() {
    platform::Accessibility& accessibility = platform_.accessibility();
    bool read = false;
    for (const Watched& watched : watched_) {
        const std::optional<platform::Rect> now = AXElementReads::absoluteFrame(accessibility, watched.element);
        if (!now) continue;
        if (!sameFrame(*now, watched.frame)) return Seen::moved;
        read = true;
    }
    return read ? Seen::unmoved : Seen::nothingRead;
}

} // namespace quillonix
