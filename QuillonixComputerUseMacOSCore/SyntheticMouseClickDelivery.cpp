/*
 * Turns a requested click count into an ordered event sequence and words the error for an aborted
 * click. pressCount bounds both the sequence from steps and the loop in deliver, so the two agree
 * on the number of presses. Nothing here posts an event or keeps state.
 */
#include "QuillonixComputerUseMacOSCore/SyntheticMouseClickDelivery.h"

#include <algorithm>

namespace quillonix::core::SyntheticMouseClickDelivery {

std::int64_t pressCount(std::int64_t clickCount) {
    // 0 and negative counts give one press, 7 gives three.
    return std::clamp<std::int64_t>(clickCount, 1, maxClickCount);
}

// A count of 2 gives move, down 1, up 1, down 2, up 2.
std::vector<Step> steps(std::int64_t clickCount) {
    std::vector<Step> sequence{Move{}};
    for (std::int64_t press = 1; press <= pressCount(clickCount); ++press) {
        sequence.emplace_back(ButtonDown{press});
        sequence.emplace_back(ButtonUp{press});
    }
    return sequence;
}

std::optional<std::int64_t> clickState(const Step& step) {
    if (const auto* down = std::get_if<ButtonDown>(&step)) {
        return down->pressIndex;
    }
    if (const auto* up = std::get_if<ButtonUp>(&step)) {
        return up->pressIndex;
    }
    return std::nullopt;
}

namespace {

std::string describe(const Recipient& recipient) {
    return "pid " + std::to_string(recipient.ownerPID) + " window " + std::to_string(recipient.windowID);
}

} // namespace

std::string fenceFailureMessage(const FenceFailure& failure) {
    const std::string current = failure.actual ? describe(*failure.actual) : "no focused window";
    // After a delivered press a blind retry could click twice, so the caller is told to verify
    // first.
    const std::string advice =
        failure.deliveredPresses > 0
            ? std::to_string(failure.deliveredPresses) +
                  " press(es) may already have been delivered; run get-app-state and verify state before retrying"
            : "bring the target window forward, run get-app-state again, and retry";
    return "coordinate click aborted because target " + describe(failure.expected) +
           " is no longer the focused topmost recipient (current: " + current + "); " + advice;
}

} // namespace quillonix::core::SyntheticMouseClickDelivery
