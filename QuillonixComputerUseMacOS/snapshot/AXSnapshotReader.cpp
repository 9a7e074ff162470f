/*
 * Reads accessibility elements for one snapshot and answers questions about them: text, children,
 * actions, frame, traits, whether a field looks secret, and whether a subtree is only text.
 * Attribute reads go through copyAttribute, which remembers both values and failures per element;
 * actions and settability are remembered beside them. The two subtree walks are built on these
 * cached reads, so walking the same elements again costs no further platform calls. Their depth
 * limits act differently: the snippet walk skips what lies deeper, while the plain text check
 * fails on it.
 */
#include "snapshot/AXSnapshotReader.h"

#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"
#include "protocol/ProgramConstants.h"
#include "platform/AXElementReads.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillonix {

using core::SnapshotRenderHeuristics;
using core::SnapshotRenderingText;
using platform::AttributeValue;
using platform::AXElement;

namespace {

// Must be lower case, because they are searched for in text that has already been lowercased.
constexpr std::array<std::string_view, 5> secureTextWords = {
    "secure", "password", "passcode", "verification code", "one-time code",
};

// AXUnknown matters here: the plain text walk gives that role to an element whose role cannot be
// read, so such an element does not fail the check by itself.
constexpr std::array<std::string_view, 5> plainTextSubtreeRoles = {
    "AXGroup", "AXUnknown", "AXStaticText", "AXLink", "AXImage",
};

// Counted in characters, not bytes, and without the three dots added to a shortened snippet.
constexpr std::size_t snippetCharacterLimit = 80;

bool isTextOrLink(std::string_view role) {
    return role == "AXStaticText" || role == "AXLink";
}

// A missing value or one of another type matches neither true nor false, so callers react only to
// an explicit boolean.
bool readsAsBoolean(const std::optional<AttributeValue>& value, bool expected) {
    if (!value) {
        return false;
    }
    const auto* flag = std::get_if<bool>(&*value);
    return flag != nullptr && *flag == expected;
}

} // namespace

AXSnapshotReader::AXSnapshotReader(platform::Accessibility& accessibility) : accessibility_(accessibility) {}

// Elements are grouped by hash and then compared, since different elements may share a hash. Each
// entry is a separate heap object, so a returned reference stays valid when the bucket grows or
// the map rehashes.
AXSnapshotReader::ElementCache& AXSnapshotReader::cacheFor(const AXElement& element) {
    std::vector<std::unique_ptr<ElementCache>>& bucket = elementsByHash_[element.hash()];
    for (const std::unique_ptr<ElementCache>& cache : bucket) {
        if (cache->element == element) {
            return *cache;
        }
    }
    bucket.push_back(std::make_unique<ElementCache>(element));
    return *bucket.back();
}

// Looks in the cache first, then at the advertised names, and calls the platform only if both
// leave the question open. Each outcome is stored, so a failed read is not tried again.
std::optional<AttributeValue> AXSnapshotReader::copyAttribute(const AXElement& element, const std::string& name) {
    ElementCache& cache = cacheFor(element);
    auto cached = std::find_if(cache.attributes.begin(), cache.attributes.end(),
                               [&name](const auto& entry) { return entry.first == name; });
    if (cached != cache.attributes.end()) {
        if (const auto* found = std::get_if<Found>(&cached->second)) {
            return found->value;
        }
        return std::nullopt;
    }
    if (!cache.loadedAttributeNames) {
        // Set before the call, so a failed request for the names is not repeated. The name set
        // then stays absent and attributes of this element are asked for directly, without the
        // filter below.
        cache.loadedAttributeNames = true;
        platform::AXResult<std::vector<std::string>> names = accessibility_.copyAttributeNames(element);
        if (names.ok()) {
            cache.advertisedAttributes.emplace(names.value->begin(), names.value->end());
        }
    }
    if (cache.advertisedAttributes && !SnapshotRenderHeuristics::supportsAttribute(name, cache.advertisedAttributes)) {
        cache.attributes.emplace_back(name, Missing{});
        return std::nullopt;
    }
    platform::AXResult<AttributeValue> result = accessibility_.copyAttributeValue(element, name);
    if (!result.ok()) {
        cache.attributes.emplace_back(name, Missing{});
        return std::nullopt;
    }
    // The cache takes a copy first, because the next line moves the value out to the caller.
    cache.attributes.emplace_back(name, Found{*result.value});
    return std::move(result.value);
}

std::optional<std::string> AXSnapshotReader::stringAttribute(const AXElement& element, const std::string& name) {
    std::optional<AttributeValue> value = copyAttribute(element, name);
    return value ? AXElementReads::text(*value) : std::nullopt;
}

std::vector<AXElement> AXSnapshotReader::children(const AXElement& element) {
    std::optional<AttributeValue> value = copyAttribute(element, "AXChildren");
    if (!value) {
        return {};
    }
    return AXElementReads::elements(*value).value_or(std::vector<AXElement>{});
}

std::vector<std::string> AXSnapshotReader::actions(const AXElement& element) {
    ElementCache& cache = cacheFor(element);
    if (!cache.actions) {
        platform::AXResult<std::vector<std::string>> result = accessibility_.copyActionNames(element);
        // A failure is stored as an empty list, so callers cannot tell it from an element without
        // actions, and it is not asked again.
        cache.actions = result.ok() ? std::move(*result.value) : std::vector<std::string>{};
    }
    return *cache.actions;
}

std::optional<platform::Rect> AXSnapshotReader::absoluteFrame(const AXElement& element) {
    return AXElementReads::frame(copyAttribute(element, "AXPosition"), copyAttribute(element, "AXSize"));
}

std::vector<std::string> AXSnapshotReader::traitsFor(const AXElement& element, const std::string& role) {
    std::vector<std::string> traits;
    if (readsAsBoolean(copyAttribute(element, "AXSelected"), true)) {
        traits.emplace_back("selected");
    }
    if (readsAsBoolean(copyAttribute(element, "AXExpanded"), true)) {
        traits.emplace_back("expanded");
    }
    // Only an explicit false gives this trait; an element that does not report AXEnabled is not
    // called disabled.
    if (readsAsBoolean(copyAttribute(element, "AXEnabled"), false)) {
        traits.emplace_back("disabled");
    }
    // The role is checked first, so other roles cost no platform call for settability. A failed
    // query is cached as not settable.
    if (isValueSettableRole(role)) {
        ElementCache& cache = cacheFor(element);
        auto known = cache.settable.find("AXValue");
        if (known == cache.settable.end()) {
            platform::AXResult<bool> result = accessibility_.isAttributeSettable(element, "AXValue");
            known = cache.settable.emplace("AXValue", result.ok() && *result.value).first;
        }
        if (known->second) {
            traits.emplace_back("settable");
        }
    }
    return traits;
}

std::optional<std::string> AXSnapshotReader::placeholder(const AXElement& element) {
    if (std::optional<std::string> value = stringAttribute(element, "AXPlaceholderValue")) {
        return value;
    }
    return stringAttribute(element, "AXPlaceholder");
}

// Joins the role, subrole, title, description and placeholder into one lowercase string and looks
// for any secret word as a substring. A subrole of AXSecureTextField becomes "axsecuretextfield"
// and matches "secure". Because single spaces join the parts, a title "Verification" followed by a
// description "Code" also matches "verification code".
bool AXSnapshotReader::isSecureTextElement(const AXElement& element, const std::string& role) {
    if (!SnapshotRenderHeuristics::shouldProbeSecureTextMetadata(role)) {
        return false;
    }
    std::string joined = role;
    for (const char* name : {"AXSubrole", "AXTitle", "AXDescription"}) {
        joined += ' ';
        joined += stringAttribute(element, name).value_or("");
    }
    joined += ' ';
    joined += placeholder(element).value_or("");
    const std::string lowered = SnapshotRenderingText::lowercased(joined);
    return std::any_of(secureTextWords.begin(), secureTextWords.end(),
                       [&lowered](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

std::vector<std::string> AXSnapshotReader::descendantTextSnippets(const AXElement& element, std::size_t limit,
                                                                  int maxDepth) {
    std::vector<std::string> result;
    std::set<std::string> taken;
    // With a limit of 0 the walk is skipped altogether, so no element is read.
    if (limit > 0) {
        collectSnippets(element, 0, limit, maxDepth, result, taken);
    }
    return result;
}

bool AXSnapshotReader::collectSnippets(const AXElement& element, int depth, std::size_t limit, int maxDepth,
                                       std::vector<std::string>& result, std::set<std::string>& taken) {
    if (depth > maxDepth || result.size() >= limit) {
        // Too deep is not the end: this branch is skipped and the walk goes on with siblings while
        // there is room. Only a full result returns false, which unwinds the whole recursion. The
        // starting element has depth 0, so a maxDepth of 0 reads texts from that element alone.
        return result.size() < limit;
    }
    if (isTextOrLink(stringAttribute(element, "AXRole").value_or(""))) {
        // One element can give up to three snippets, in this order, if its value, title and
        // description differ.
        for (const char* name : {"AXValue", "AXTitle", "AXDescription"}) {
            std::optional<std::string> text = stringAttribute(element, name);
            if (!text) {
                continue;
            }
            std::string snippet = SnapshotRenderHeuristics::sanitize(*text);
            // A text of 100 characters becomes its first 80 plus "...", 83 in total. Duplicates
            // are checked after shortening, so two long texts with the same first 80 characters
            // yield one snippet.
            if (SnapshotRenderingText::characterCount(snippet) > snippetCharacterLimit) {
                snippet = SnapshotRenderingText::prefixCharacters(snippet, snippetCharacterLimit) + "...";
            }
            if (snippet.empty() || !taken.insert(snippet).second) {
                continue;
            }
            result.push_back(std::move(snippet));
            if (result.size() >= limit) {
                return false;
            }
        }
    }
    for (const AXElement& child : children(element)) {
        if (!collectSnippets(child, depth + 1, limit, maxDepth, result, taken)) {
            return false;
        }
    }
    return true;
}

bool AXSnapshotReader::isPlainTextSubtree(const AXElement& element, int maxDepth) {
    bool sawText = false;
    // The walk must be the left operand, because it sets sawText. A subtree of only groups and
    // images passes the walk but is still refused for having no text.
    return plainTextVisit(element, 0, maxDepth, sawText) && sawText;
}

bool AXSnapshotReader::plainTextVisit(const AXElement& element, int depth, int maxDepth, bool& sawText) {
    // Unlike the snippet walk, reaching past the limit fails the check, since what lies deeper has
    // not been examined.
    if (depth > maxDepth) {
        return false;
    }
    const std::string role = stringAttribute(element, "AXRole").value_or("AXUnknown");
    if (std::find(plainTextSubtreeRoles.begin(), plainTextSubtreeRoles.end(), role) == plainTextSubtreeRoles.end()) {
        return false;
    }
    // The role alone counts, whether or not the element holds any readable text. The flag is
    // shared by reference across the recursion, so one text anywhere is enough.
    if (isTextOrLink(role)) {
        sawText = true;
    }
    // Only actions that count as meaningful for the role rule out the subtree, so an element may
    // list others and still pass.
    if (!SnapshotRenderHeuristics::meaningfulActions(actions(element), role).empty()) {
        return false;
    }
    for (const AXElement& child : children(element)) {
        if (!plainTextVisit(child, depth + 1, maxDepth, sawText)) {
            return false;
        }
    }
    return true;
}

} // namespace quillonix
