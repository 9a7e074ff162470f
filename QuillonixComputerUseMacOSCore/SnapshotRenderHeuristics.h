#pragma once

#include "QuillonixComputerUseMacOSCore/SnapshotRenderNode.h"
#include "QuillonixComputerUseMacOSCore/SnapshotTabStripCompaction.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// The rules that turn one element's render node into its snapshot line and
// decide which elements are left out or stand for their whole subtree.
struct SnapshotRenderHeuristics {
    // Controls whose children add nothing once the control itself has
    // something to show.
    static const std::set<std::string>& compactControlRoles();

    // Line breaks become spaces so that every element stays on one line.
    static std::string sanitize(std::string_view text);
    static std::string splitCamelCase(std::string_view text);
    static std::string prettyAction(std::string_view action);
    static std::vector<std::string> meaningfulActions(const std::vector<std::string>& actions, std::string_view role);

    static std::string roleText(const SnapshotRenderNode& node);
    static std::optional<std::string> displayName(const SnapshotRenderNode& node);
    static std::optional<std::string> formattedValueSegment(std::string_view roleText,
                                                            const std::optional<std::string>& name,
                                                            const std::optional<std::string>& value);
    // One snapshot line, without indentation.
    static std::string line(int index, const SnapshotRenderNode& node);

    static bool shouldElide(const SnapshotRenderNode& node);
    static bool shouldSuppressChildren(const SnapshotRenderNode& node);
    static bool shouldSuppressChildren(std::string_view role, const std::optional<std::string>& name);
    static bool shouldProbeSecureTextMetadata(std::string_view role);
    // An element that never listed its attributes is asked for everything.
    static bool supportsAttribute(const std::string& name, const std::optional<std::set<std::string>>& advertisedAttributes);

    // Browser tab strips: which children to render, decided from their nodes
    // before any of them is rendered. Absent when the strip stays whole.
    static std::optional<SnapshotTabStripCompaction> tabStripCompaction(const SnapshotRenderNode& parent,
                                                                        const std::vector<SnapshotRenderNode>& children);
    static bool isBrowserTabStripContainer(const SnapshotRenderNode& parent);
    // Whether the text after a line's indent is the line of a tab element.
    static bool isRenderedTabLine(std::string_view unindentedLine);
    // The element index a rendered line starts with, after `indentLength`
    // leading characters of indentation.
    static std::optional<std::int64_t> renderedElementIndex(std::string_view line, std::size_t indentLength);
};

} // namespace quillonix::core
