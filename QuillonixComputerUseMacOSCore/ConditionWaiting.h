#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quillonix::core {

// Waiting until something shows in an application's window without reading
// the window over and over: the window is read once, then again only when
// the application has sent a change notice (after its burst of notices has
// died down), or, for changes that send none, after a slow interval; all
// within the caller's bound.
struct ConditionWaiting {
    static constexpr std::chrono::seconds defaultTimeout{5};
    static constexpr std::chrono::seconds maximumTimeout{30};
    // Without a notice the window is read again this long after the last read.
    static constexpr std::chrono::milliseconds rereadInterval{1000};
    // After a notice: until the application has sent none for this long...
    static constexpr std::chrono::milliseconds quietPeriod{30};
    // ...but never longer than this after the first one.
    static constexpr std::chrono::milliseconds burstBound{200};

    struct Outcome {
        bool met = false;
        std::chrono::nanoseconds waited{0};
        int reads = 0;
    };

    using Now = std::function<std::chrono::nanoseconds()>;
    // Reads the window and answers whether the condition holds.
    using Check = std::function<bool()>;
    // Blocks until the application sends a notice later than `after` or the
    // clock reaches `until`; answers when the latest such notice came.
    using WaitForNotice =
        std::function<std::optional<std::chrono::nanoseconds>(std::chrono::nanoseconds after, std::chrono::nanoseconds until)>;

    // Checks at once, then after every notice and every slow interval until
    // the condition holds or `timeout` has passed (a last check is made at
    // the end).
    static Outcome wait(std::chrono::nanoseconds timeout, const Now& now, const Check& check,
                        const WaitForNotice& waitForNotice);
};

} // namespace quillonix::core
