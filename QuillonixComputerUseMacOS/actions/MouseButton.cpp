/*
 * Maps a request's button name to a MouseButton, raising an error for the names it refuses, and a
 * MouseButton to the number mouse events carry.
 */
#include "actions/MouseButton.h"

#include "protocol/ProviderError.h"

namespace quillonix {

MouseButton mouseButton(const std::optional<std::string>& name) {
    if (!name || *name == "left") {
        return MouseButton::left;
    }
    if (*name == "right") {
        return MouseButton::right;
    }
    if (*name == "middle") {
        throw ProviderError::coded("invalid_argument", "middle-click is not yet supported");
    }
    throw ProviderError::coded("invalid_argument", "unsupported mouse button '" + *name + "'");
}

int mouseButtonNumber(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return 0;
    case MouseButton::right:
        return 1;
    }
    // Only a value outside the enumerators gets here; it counts as left.
    return 0;
}

} // namespace quillonix
