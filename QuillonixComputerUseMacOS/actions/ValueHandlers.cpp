#include "actions/ValueHandlers.h"

#include "protocol/ProviderError.h"

namespace quillonix {

ActionRecord ValueHandlers::setValue(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'setValue'");
}

ActionRecord ValueHandlers::pasteText(ActionContext&, const JSONObject&) {
    throw ProviderError::coded("invalid_argument", "unknown method 'pasteText'");
}

} // namespace quillonix
