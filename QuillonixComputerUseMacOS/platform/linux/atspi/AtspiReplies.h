#pragma once

#include "platform/linux/atspi/AtspiRoles.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

typedef struct _GVariant GVariant;

namespace quillonix::platform::linux_desktop {

// The answers of AT-SPI methods that report success, a count, a text or an
// object's states; each takes the reply (null when the call failed) and
// releases it.
bool replyIsTrue(GVariant* reply);
std::optional<std::int32_t> integerReply(GVariant* reply);
std::optional<std::string> stringReply(GVariant* reply);
std::optional<AtspiStates> statesReply(GVariant* reply);

// The first two words of an "au" state set (borrowed, not released), the
// words AT-SPI defines states in.
std::array<std::uint32_t, 2> stateWords(GVariant* words);
inline AtspiStates statesOf(GVariant* words) {
    const auto [low, high] = stateWords(words);
    return AtspiStates::fromWords(low, high);
}

} // namespace quillonix::platform::linux_desktop
