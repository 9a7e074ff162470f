#include "actions/ClickHandlers.h"

#include "protocol/ProviderError.h"

namespace quillonix {

ActionRecord ClickHandlers::click(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'click'");
}

ActionRecord ClickHandlers::performSecondaryAction(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'performSecondaryAction'");
}

} // namespace quillonix
