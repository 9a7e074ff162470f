#pragma once

#include "platform/linux/atspi/AtspiRoles.h"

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

} // namespace quillonix::platform::linux_desktop
