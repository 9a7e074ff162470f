#pragma once

#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quillonix {

// The attribute cache of one render pass. Each read is an inter-process call
// into the observed application, and one snapshot reads the same attributes of
// the same elements many times (the line, the text collectors, the tab strip
// check, every descendant walk). Here each attribute of each element costs at
// most one platform call, none when the element does not advertise it, and
// the advertised names themselves at most one. Values are never refreshed:
// a value that changes during the walk is seen as first read.
//
// Used by one thread, for one snapshot, then dropped.
class AXSnapshotReader {
public:
    struct Found {
        platform::AttributeValue value;
    };
    struct Missing {};
    using CachedAttribute = std::variant<Found, Missing>;

    struct ElementCache {
        explicit ElementCache(platform::AXElement cachedElement) : element(std::move(cachedElement)) {}

        platform::AXElement element;
        bool loadedAttributeNames = false;
        // Absent until requested, and when the request failed.
        std::optional<std::set<std::string>> advertisedAttributes;
        // A handful of names per element: a flat list beats a tree here.
        std::vector<std::pair<std::string, CachedAttribute>> attributes;
        std::optional<std::vector<std::string>> actions;
        std::map<std::string, bool, std::less<>> settable;
    };

    explicit AXSnapshotReader(platform::Accessibility& accessibility);

    std::optional<platform::AttributeValue> copyAttribute(const platform::AXElement& element, const std::string& name);
    std::optional<std::string> stringAttribute(const platform::AXElement& element, const std::string& name);
    // "AXChildren" as a list of elements; empty when absent or not a list.
    std::vector<platform::AXElement> children(const platform::AXElement& element);
    std::vector<std::string> actions(const platform::AXElement& element);
    std::optional<platform::Rect> absoluteFrame(const platform::AXElement& element);
    // "selected", "expanded", "disabled", "settable", in that order.
    std::vector<std::string> traitsFor(const platform::AXElement& element, const std::string& role);
    bool isSecureTextElement(const platform::AXElement& element, const std::string& role);
    // Up to `limit` distinct, sanitized texts of the static texts and links in
    // the subtree, depth first, each cut to 80 characters.
    std::vector<std::string> descendantTextSnippets(const platform::AXElement& element, std::size_t limit,
                                                    int maxDepth);
    // Only groups, images, texts and links, no actions, at least one text.
    bool isPlainTextSubtree(const platform::AXElement& element, int maxDepth);

private:
    ElementCache& cacheFor(const platform::AXElement& element);
    std::optional<std::string> placeholder(const platform::AXElement& element);
    // Both return false to end the whole walk.
    bool collectSnippets(const platform::AXElement& element, int depth, std::size_t limit, int maxDepth,
                         std::vector<std::string>& result, std::set<std::string>& taken);
    bool plainTextVisit(const platform::AXElement& element, int depth, int maxDepth, bool& sawText);

    platform::Accessibility& accessibility_;
    std::unordered_map<std::size_t, std::vector<std::unique_ptr<ElementCache>>> elementsByHash_;
};

} // namespace quillonix
