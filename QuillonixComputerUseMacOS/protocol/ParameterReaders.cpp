/*
 * Looks up request members by name and turns them into checked C++ values or an "invalid_argument"
 * error. Lookups share one helper that gives null for an absent member. Numbers arrive as doubles,
 * so an integer beyond 2^53 may already be rounded before boundedInteger checks its range.
 */
#include "protocol/ParameterReaders.h"

#include "QuillonixComputerUseMacOSCore/NumericArgumentParsing.h"

#include <cmath>

namespace quillonix {

namespace {

using core::NumericArgumentParsing;

// The result points into params, so it is valid only while that map entry lives.
const JSONValue* member(const JSONObject& params, const std::string& name) {
    const auto found = params.find(name);
    return found == params.end() ? nullptr : &found->second;
}

ProviderError invalidArgument(std::string message) {
    return ProviderError::coded("invalid_argument", std::move(message));
}

} // namespace

std::string requiredString(const JSONObject& params, const std::string& name) {
    const JSONValue* value = member(params, name);
    const std::string* text = value == nullptr ? nullptr : value->string();
    // An absent member, a value of another type and "" all end in the same message; text made only
    // of spaces passes.
    if (text == nullptr || text->empty()) {
        throw invalidArgument("missing " + name);
    }
    return *text;
}

double requiredNumber(const JSONObject& params, const std::string& name) {
    const JSONValue* value = member(params, name);
    const double* number = value == nullptr ? nullptr : value->number();
    if (number == nullptr || !std::isfinite(*number)) {
        throw invalidArgument("missing " + name);
    }
    return *number;
}

std::int64_t requiredInteger(const JSONObject& params, const std::string& name) {
    // Absent and non-finite values were already refused by requiredNumber, so a failure here
    // concerns size: 1e19 is finite but above 2^63 - 1.
    const auto integer = NumericArgumentParsing::boundedInteger<std::int64_t>(requiredNumber(params, name));
    if (!integer) {
        throw invalidArgument(name + " is out of range");
    }
    return *integer;
}

std::optional<std::int64_t> optionalInteger(const JSONObject& params, const std::string& name) {
    const std::optional<double> number = numberIfPresent(params, name);
    if (!number) {
        return std::nullopt;
    }
    const auto integer = NumericArgumentParsing::boundedInteger<std::int64_t>(*number);
    if (!integer) {
        throw invalidArgument(name + " is out of range");
    }
    return integer;
}

std::optional<std::uint32_t> requestedWindowId(const JSONObject& params) {
    const JSONValue* value = member(params, "windowId");
    if (value == nullptr) {
        return std::nullopt;
    }
    const double* number = value->number();
    // The sign is tested before truncation, since -0.5 would otherwise become 0. A JSON null is
    // present but has no number, so it reaches the throw instead of counting as absent.
    if (number != nullptr && *number >= 0) {
        if (auto windowId = NumericArgumentParsing::boundedInteger<std::uint32_t>(*number)) {
            return windowId;
        }
    }
    throw invalidArgument("windowId is out of range");
}

std::optional<std::int64_t> requestedWindowIndex(const JSONObject& params) {
    const JSONValue* value = member(params, "windowIndex");
    if (value == nullptr) {
        return std::nullopt;
    }
    const double* number = value->number();
    if (number != nullptr && *number >= 0) {
        if (auto windowIndex = NumericArgumentParsing::boundedInteger<std::int64_t>(*number)) {
            return windowIndex;
        }
    }
    throw invalidArgument("windowIndex is out of range");
}

// Makes no finiteness or range check, unlike requiredNumber.
std::optional<double> numberIfPresent(const JSONObject& params, const std::string& name) {
    const JSONValue* value = member(params, name);
    const double* number = value == nullptr ? nullptr : value->number();
    if (number == nullptr) {
        return std::nullopt;
    }
    return *number;
}

nlohmann::json jsonNullable(const std::optional<std::string>& text) {
    // The nullptr becomes JSON null; an empty text is still present and stays "".
    if (!text) {
        return nullptr;
    }
    return *text;
}

} // namespace quillonix
