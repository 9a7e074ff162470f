#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quillonix::core {

// Applications handle input and accessibility requests on their own time:
// an observation taken the moment an action returns can show the state
// before it. settle waits until the application has sent no change notice
// for `quietPeriod`, counted from the action's end or the last notice,
// whichever is later, and never longer than `bound` in all.
struct ApplicationSettling {
    static constexpr std::chrono::milliseconds quietPeriod{100};
    static constexpr std::chrono::milliseconds bound{500};
    // How long one sleep lasts at most, so a late notice is seen in time.
    static constexpr std::chrono::milliseconds pollInterval{20};

    using Now = std::function<std::chrono::nanoseconds()>;
    using Sleep = std::function<void(std::chrono::nanoseconds)>;
    // When the application last sent a notice, on the same time line as
    // `now`; nothing when it has sent none.
    using LastNotice = std::function<std::optional<std::chrono::nanoseconds>()>;

    // Answers how long it waited.
    static std::chrono::nanoseconds settle(std::chrono::nanoseconds actedAt, const Now& now, const Sleep& sleep,
                                           const LastNotice& lastNotice);
};

} // namespace quillonix::core
