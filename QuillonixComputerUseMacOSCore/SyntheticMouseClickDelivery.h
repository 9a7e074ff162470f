#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillonix::core::SyntheticMouseClickDelivery {

// Synthetic clicks are posted system-wide and land in whatever window is
// topmost under the pointer when they arrive. deliver fences every press: it
// asks who would receive the next event before the first press and after each
// one, and aborts as soon as that is not the snapshot's window, telling the
// caller how many presses may already have gone through.

inline constexpr std::int64_t maxClickCount = 3;
inline constexpr std::int64_t interEventPauseMicroseconds = 50'000;

// The application and window that would receive a mouse event.
struct Recipient {
    std::int32_t ownerPID = 0;
    std::uint32_t windowID = 0;
    bool operator==(const Recipient&) const = default;
};

// One event of a click sequence. Press numbers count from 1.
struct ButtonDown {
    std::int64_t pressIndex = 0;
    bool operator==(const ButtonDown&) const = default;
};
struct ButtonUp {
    std::int64_t pressIndex = 0;
    bool operator==(const ButtonUp&) const = default;
};
struct Move {
    bool operator==(const Move&) const = default;
};
using Step = std::variant<ButtonDown, ButtonUp, Move>;

// An aborted delivery: the recipient was not the target. actual is empty when
// no recipient could be determined; deliveredPresses counts the presses whose
// down and up events were both posted.
struct FenceFailure : std::exception {
    Recipient expected;
    std::optional<Recipient> actual;
    std::int64_t deliveredPresses = 0;

    FenceFailure(Recipient expected, std::optional<Recipient> actual, std::int64_t deliveredPresses)
        : expected(expected), actual(actual), deliveredPresses(deliveredPresses) {}
    static FenceFailure recipientChanged(Recipient expected, std::optional<Recipient> actual,
                                         std::int64_t deliveredPresses) {
        return FenceFailure(expected, actual, deliveredPresses);
    }
    bool operator==(const FenceFailure& other) const {
        return expected == other.expected && actual == other.actual && deliveredPresses == other.deliveredPresses;
    }
    const char* what() const noexcept override { return "synthetic click recipient changed"; }
};

// clickCount limited to 1...maxClickCount.
std::int64_t pressCount(std::int64_t clickCount);

// move, then buttonDown(1), buttonUp(1), ... up to the press count.
std::vector<Step> steps(std::int64_t clickCount);

// The click state an event of this step carries: its press number, none for move.
std::optional<std::int64_t> clickState(const Step& step);

// The "window_not_focused" message for an aborted click. Says whether presses
// may already have reached the target so the client verifies before retrying.
std::string fenceFailureMessage(const FenceFailure& failure);

// The one element of the list that satisfies the predicate; none when no
// element or more than one does. The list is walked once, in order; the walk
// ends at the second match since the answer is known by then.
template <std::ranges::input_range Range, class Predicate>
std::optional<std::ranges::range_value_t<Range>> uniqueWindowCandidate(Range&& list, Predicate matches) {
    std::optional<std::ranges::range_value_t<Range>> found;
    for (auto&& element : list) {
        if (!std::invoke(matches, element)) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found.emplace(element);
    }
    return found;
}

// Runs the fenced click sequence:
//   make+post move; pause;
//   probe (none: abort, 0 delivered);
//   per press i: abort if the recipient is not the target (i - 1 delivered);
//     make down, make up; post down; pause; post up;
//     probe (none or other: abort, i delivered); pause;
//     done after the last press, else probe again (none: abort, i delivered).
// Every pause is interEventPauseMicroseconds. Both events of a press are made
// before either is posted, so a press is never left half delivered by a
// failing makeEvent. Events are values of whatever type makeEvent answers and
// are released when they go out of scope; exceptions from makeEvent pass
// through unchanged, a fence violation throws FenceFailure.
//
// Call as deliver<EventType>(...); the callbacks are the platform:
//   currentRecipient(): who would receive a mouse event now, or none;
//   makeEvent(step): the event for a step, or throws;
//   post(event): sends it;
//   pause(duration): waits.
template <class Event>
void deliver(std::int64_t clickCount, Recipient target,
             const std::function<std::optional<Recipient>()>& currentRecipient,
             const std::function<Event(const Step&)>& makeEvent,
             const std::function<void(const Event&)>& post,
             const std::function<void(std::chrono::microseconds)>& pause) {
    const std::chrono::microseconds interEventPause(interEventPauseMicroseconds);
    {
        const Event move = makeEvent(Step(Move{}));
        post(move);
    }
    pause(interEventPause);

    const std::int64_t presses = pressCount(clickCount);
    std::int64_t i = 1;
    std::optional<Recipient> current = currentRecipient();
    if (!current) {
        throw FenceFailure(target, std::nullopt, 0);
    }
    while (true) {
        if (*current != target) {
            throw FenceFailure(target, current, i - 1);
        }
        {
            const Event down = makeEvent(Step(ButtonDown{i}));
            const Event up = makeEvent(Step(ButtonUp{i}));
            post(down);
            pause(interEventPause);
            post(up);
        }
        current = currentRecipient();
        if (!current || *current != target) {
            throw FenceFailure(target, current, i);
        }
        pause(interEventPause);
        if (i == presses) {
            return;
        }
        i += 1;
        current = currentRecipient();
        if (!current) {
            throw FenceFailure(target, std::nullopt, i - 1);
        }
    }
}

} // namespace quillonix::core::SyntheticMouseClickDelivery
