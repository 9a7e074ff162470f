#pragma once

#include "protocol/JSONValue.h"
#include "protocol/ProviderError.h"

#include "QuillonixComputerUseMacOSCore/ActionArgumentValidation.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillonix {

// Readers of request parameters. Each raises ProviderError "invalid_argument"
// with a fixed message, so every handler reports bad input in the same words.

// A non-empty JSON string; "missing {name}" otherwise.
std::string requiredString(const JSONObject& params, const std::string& name);
// A finite JSON number; "missing {name}" otherwise.
double requiredNumber(const JSONObject& params, const std::string& name);
// requiredNumber truncated toward zero; "{name} is out of range" when it does
// not fit a signed 64-bit integer. Negative values pass.
std::int64_t requiredInteger(const JSONObject& params, const std::string& name);
// Nothing when absent or not a number; "{name} is out of range" when the
// number does not fit a signed 64-bit integer.
std::optional<std::int64_t> optionalInteger(const JSONObject& params, const std::string& name);
// "windowId": a number not below zero that fits an unsigned 32-bit window
// number; anything else present is "windowId is out of range".
std::optional<std::uint32_t> requestedWindowId(const JSONObject& params);
// "windowIndex": as requestedWindowId, with a signed 64-bit result.
std::optional<std::int64_t> requestedWindowIndex(const JSONObject& params);

// The number a validator is handed: nothing when the member is absent or not
// a JSON number.
std::optional<double> numberIfPresent(const JSONObject& params, const std::string& name);

// A text that may be missing, as the text or JSON null.
nlohmann::json jsonNullable(const std::optional<std::string>& text);

// The validated value, or the validator's message raised as "invalid_argument".
template <typename Value>
Value validatedOrRaise(core::ActionArgumentValidationResult<Value> result) {
    if (auto* error = std::get_if<core::ActionArgumentValidationError>(&result)) {
        throw ProviderError::coded("invalid_argument", std::move(error->message));
    }
    return std::move(std::get<Value>(result));
}

} // namespace quillonix
