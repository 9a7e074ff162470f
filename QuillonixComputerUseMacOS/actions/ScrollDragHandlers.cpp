#include "actions/ScrollDragHandlers.h"

#include "protocol/ProviderError.h"

namespace quillonix {

ActionRecord ScrollDragHandlers::scroll(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'scroll'");
}

ActionRecord ScrollDragHandlers::drag(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'drag'");
}

} // namespace quillonix
