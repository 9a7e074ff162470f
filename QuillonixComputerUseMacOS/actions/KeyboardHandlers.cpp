#include "actions/KeyboardHandlers.h"

#include "protocol/ProviderError.h"

namespace quillonix {

ActionRecord KeyboardHandlers::typeText(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'typeText'");
}

ActionRecord KeyboardHandlers::pressKey(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'pressKey'");
}

ActionRecord KeyboardHandlers::hotkey(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'hotkey'");
}

} // namespace quillonix
