#pragma once

#include <optional>
#include <string>

namespace quillonix {

// The buttons synthetic clicks can press. Middle and other buttons are
// refused rather than guessed at.
enum class MouseButton { left, right };

// The button a request names: missing or "left" is left, "right" is right;
// "middle" and anything else raise "invalid_argument". Exact, case-sensitive.
MouseButton mouseButton(const std::optional<std::string>& name);

// The platform's button number: left 0, right 1.
int mouseButtonNumber(MouseButton button);

} // namespace quillonix
