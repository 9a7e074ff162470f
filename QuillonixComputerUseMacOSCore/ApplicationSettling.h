#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quillonix::core {

// Applications handle input and accessibility requests on their own time:
// an observation taken the moment an action returns can show the state
// before it, and one taken after a fixed pause shows a slow application's
// state before it (a calculator that updates its display 280 ms after a
// press). settle first waits for the application's reaction, a change
// notice sent after the action began, for at most `reactionBound`; then
// until it has sent none for `quietPeriod`, counted from the action's end
// or the last notice, whichever is later; and while a document the action
// began loading has not finished. It never waits longer than `bound` in
// all, or `loadBound` while a document loads. It sleeps on the notices
// themselves, so a reaction or the end of a quiet spell is seen when it
// comes, not at the next poll.
//
// The quiet period only has to outlast the gaps inside one burst of
// notices (a toolkit sends a dialog's window and its controls within
// milliseconds). The window need not be read only once it has passed: read
// after a shorter quiet spell (`readAfterQuiet`), the read counts when the
// application then stays quiet until the whole period has passed, the read
// included (`changedDuringRead`), and is taken again otherwise. So what the
// read shows is what the application showed once it had been quiet for the
// whole period, and the read's own time is not added to the wait.
struct ApplicationSettling {
    static constexpr std::chrono::milliseconds reactionBound{1000};
    static constexpr std::chrono::milliseconds quietPeriod{30};
    static constexpr std::chrono::milliseconds readAfterQuiet{10};
    static constexpr std::chrono::milliseconds bound{1500};
    static constexpr std::chrono::milliseconds loadBound{5000};
    // How many times the window is read at most after one action.
    static constexpr int mostReads = 3;

    // What the application has told us, on the same time line as `now`.
    struct Activity {
        // When it last sent a notice; nothing when it has sent none.
        std::optional<std::chrono::nanoseconds> lastNotice;
        // When the document it is loading began to load; nothing when it
        // is loading none.
        std::optional<std::chrono::nanoseconds> loadingSince;
    };

    using Now = std::function<std::chrono::nanoseconds()>;
    // Blocks until the application sends a notice later than `after`, or
    // until the clock reaches `until`, whichever comes first.
    using WaitForNotice = std::function<void(std::optional<std::chrono::nanoseconds> after,
                                             std::chrono::nanoseconds until)>;
    using Observe = std::function<Activity()>;

    // How much longer to wait at `now`, if the application sends nothing
    // more, for an action that began at `startedAt` and ended at `actedAt`,
    // until it has been quiet for `quiet`; zero once an observation may be
    // taken.
    static std::chrono::nanoseconds waitLeft(std::chrono::nanoseconds startedAt, std::chrono::nanoseconds actedAt,
                                             std::chrono::nanoseconds now, const Activity& activity,
                                             std::chrono::nanoseconds quiet = quietPeriod);

    // Waits until nothing is left to wait; answers how long it waited.
    static std::chrono::nanoseconds settle(std::chrono::nanoseconds startedAt, std::chrono::nanoseconds actedAt,
                                           const Now& now, const WaitForNotice& waitForNotice,
                                           const Observe& observe, std::chrono::nanoseconds quiet = quietPeriod);

    // Whether a copy of the window read before now may no longer show it:
    // the application sent a notice at or after `since` (the action's end,
    // or the beginning of the read found changed). The window is then read
    // from the application itself.
    static bool readsAfresh(std::chrono::nanoseconds since, const Activity& activity);

    // Whether a read of the window that began at `readBegan` (the `reads`th
    // since the action), followed by a wait that completed the quiet period,
    // must be taken again: the application sent a notice since the read
    // began, and the bound still leaves time to wait for quiet.
    static bool changedDuringRead(std::chrono::nanoseconds actedAt, std::chrono::nanoseconds readBegan,
                                  std::chrono::nanoseconds now, int reads, const Activity& activity);
};

} // namespace quillonix::core
