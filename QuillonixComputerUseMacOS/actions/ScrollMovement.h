#pragma once

#include "actions/ActionFrame.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace quillonix {

namespace platform { class Platform; }

// Whether a scroll moved what it was aimed at. A wheel event is answered
// by whatever lies under the pointer, or by nothing, and a view already at
// its end does not move: the element scrolled and what the snapshot shows
// over it (its content) are read where they are on screen before the
// scroll and watched for a while after it.
class ScrollMovement {
public:
    // How long the view may take to move: wheel events are handled in the
    // application's own time, and browsers scroll smoothly.
    static constexpr std::chrono::milliseconds moveWait{1000};
    static constexpr std::chrono::milliseconds movePoll{100};
    // Objects watched at most, the element itself first.
    static constexpr std::size_t mostWatched = 64;

    // Reads where the element and its content are now.
    ScrollMovement(platform::Platform& platform, const Snapshot& snapshot, const ElementRecord& target);

    // After the scroll: verified "position" once any of them stands
    // elsewhere, unverified "not_scrolled" when none moved within
    // `moveWait`; nothing when no frame could be read, before or at the end.
    std::optional<VerificationRecord> verification();

private:
    struct Watched {
        platform::AXElement element;
        platform::Rect frame;  // screen points
    };
    enum class Seen { moved, unmoved, nothingRead };
    Seen look();

    platform::Platform& platform_;
    std::vector<Watched> watched_;
};

} // namespace quillonix
