/*
 * Turns the parameters of a wait request into a checked WaitRequest, or throws invalid_argument at
 * the first rule broken. The element texts are read first because they decide the default
 * condition; an explicit condition then replaces that default, and only afterwards are the two
 * checked against each other. The timeout comes last and falls back to the ConditionWaiting
 * default.
 */
#include "wait/WaitRequest.h"

#include "QuillonixComputerUseMacOSCore/ConditionWaiting.h"
#include "protocol/ProviderError.h"

#include <array>
#include <cmath>
#include <utility>

namespace quillonix {

namespace {

using core::ConditionWaiting;

// Serves both directions: read looks a name up here and untilName looks the name up by value. A
// new condition needs an entry here as well as in the text of read's error message.
constexpr std::array<std::pair<const char*, WaitRequest::Until>, 5> untilNames = {{
    {"appears", WaitRequest::Until::appears},
    {"disappears", WaitRequest::Until::disappears},
    {"treeChanges", WaitRequest::Until::treeChanges},
    {"windowOpens", WaitRequest::Until::windowOpens},
    {"windowCloses", WaitRequest::Until::windowCloses},
}};

// A condition's texts are compared with every line of a tree at every read.
constexpr std::size_t maximumConditionBytes = 1024;

// Absent, null and "" all come back as an empty string, so callers treat the three alike as not
// given. The limit counts bytes, not characters: 1024 bytes pass and 1025 throw.
std::string optionalText(const JSONObject& params, const char* name) {
    const auto found = params.find(name);
    if (found == params.end() || found->second.isNull()) return {};
    const std::string* text = found->second.string();
    if (!text) throw ProviderError::coded("invalid_argument", std::string(name) + " must be a string");
    if (text->size() > maximumConditionBytes) {
        throw ProviderError::coded("invalid_argument", std::string(name) + " must be at most " +
                                                           std::to_string(maximumConditionBytes) + " bytes long");
    }
    return *text;
}

} // namespace

const char* WaitRequest::untilName(Until until) {
    for (const auto& [name, value] : untilNames) {
        if (value == until) return name;
    }
    // Reached only by a value that has no entry in untilNames.
    return "treeChanges";
}

WaitRequest WaitRequest::read(const JSONObject& params) {
    WaitRequest request;
    request.text = optionalText(params, "text");
    request.role = optionalText(params, "role");
    request.name = optionalText(params, "name");
    const bool looksForSomething = !request.text.empty() || !request.role.empty() || !request.name.empty();
    // Just the default: with role "button" and no until, the request waits for appears; with no
    // texts at all, for treeChanges.
    request.until = looksForSomething ? Until::appears : Until::treeChanges;

    const std::string until = optionalText(params, "until");
    if (!until.empty()) {
        bool known = false;
        for (const auto& [name, value] : untilNames) {
            if (until == name) {
                request.until = value;
                known = true;
            }
        }
        if (!known) {
            throw ProviderError::coded("invalid_argument", "until must be one of appears, disappears, treeChanges, "
                                                           "windowOpens, windowCloses");
        }
    }
    const bool needsSomething = request.until == Until::appears || request.until == Until::disappears;
    // Also catches an explicit "appears" or "disappears" without any text, where there would be
    // nothing to look for.
    if (needsSomething && !looksForSomething) {
        throw ProviderError::coded("invalid_argument",
                                   std::string("until ") + untilName(request.until) + " needs text, role or name");
    }
    if (!needsSomething && looksForSomething) {
        throw ProviderError::coded("invalid_argument", std::string("text, role and name do not apply to until ") +
                                                           untilName(request.until));
    }
    // A text search and an element search exclude each other, while role and name may be given
    // together.
    if (!request.text.empty() && (!request.role.empty() || !request.name.empty())) {
        throw ProviderError::coded("invalid_argument", "give either text or role and name, not both");
    }

    double seconds = std::chrono::duration<double>(ConditionWaiting::defaultTimeout).count();
    if (const auto found = params.find("timeout"); found != params.end() && !found->second.isNull()) {
        const double* value = found->second.number();
        const double maximum = std::chrono::duration<double>(ConditionWaiting::maximumTimeout).count();
        // The null test has to come first, since a value that is not a number yields no pointer to
        // read. Both 0 and the maximum are accepted.
        if (!value || !std::isfinite(*value) || *value < 0 || *value > maximum) {
            throw ProviderError::coded("invalid_argument", "timeout must be a number of seconds from 0 to 30");
        }
        seconds = *value;
    }
    request.timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    return request;
}

} // namespace quillonix
