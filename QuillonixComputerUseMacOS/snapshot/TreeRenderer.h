#pragma once

#include "QuillonixComputerUseMacOSCore/SnapshotRenderNode.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "snapshot/AXSnapshotReader.h"
#include "snapshot/ElementRecord.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillonix {

// Walks the accessibility tree of one window, depth first, into the indented
// snapshot lines, one numbered record per line, the focused element's number
// and line, and whether the walk was cut short. Built, walked once from the
// window element, read, and dropped.
class TreeRenderer {
public:
    static constexpr int elementBudget = 1200;
    static constexpr int maximumDepth = 63;
    static constexpr std::size_t maximumRows = 20;

    // `compactBrowserTabs` is set when the application is a known browser.
    TreeRenderer(platform::Accessibility& accessibility, std::optional<platform::AXElement> focused,
                 bool compactBrowserTabs);

    // Renders `element` and its subtree; `ancestors` is the path from the root
    // to the element's parent, root first. The walk starts with
    // render(window, 0, {}).
    void render(const platform::AXElement& element, int depth, const std::vector<platform::AXElement>& ancestors);

    // The already rendered lines of a scroll area's children (from
    // `startLine`, at `depth`) lose every inactive tab; one summary line
    // stands in for them. Removed numbers are not reused.
    void compactRenderedBrowserTabs(const core::SnapshotRenderNode& parent, std::size_t startLine, int depth);

    const std::vector<std::string>& lines() const { return lines_; }
    const std::map<int, std::shared_ptr<const ElementRecord>>& records() const { return records_; }
    const std::optional<std::string>& focusedSummary() const { return focusedSummary_; }
    std::optional<int> focusedElementId() const { return focusedElementId_; }
    bool truncated() const { return truncated_; }
    bool maxDepthReached() const { return maxDepthReached_; }
    AXSnapshotReader& reader() { return reader_; }

private:
    struct PathEntry {
        platform::AXElement element;
        std::string role;
    };

    void renderElement(const platform::AXElement& element, int depth, std::vector<PathEntry>& path);
    void renderChildren(const std::vector<platform::AXElement>& children, int depth, std::vector<PathEntry>& path);
    std::vector<platform::AXElement> childrenToWalk(const platform::AXElement& element, const std::string& role);
    std::optional<std::string> valueText(const platform::AXElement& element, const std::string& role);
    std::optional<std::string> summaryText(const platform::AXElement& element);
    // True when the compaction applied and the children were rendered.
    bool renderCompactedTabStrip(const core::SnapshotRenderNode& parent,
                                 const std::vector<platform::AXElement>& children, int depth,
                                 std::vector<PathEntry>& path);

    AXSnapshotReader reader_;
    std::optional<platform::AXElement> focused_;
    bool compactBrowserTabs_;
    std::vector<std::string> lines_;
    std::map<int, std::shared_ptr<const ElementRecord>> records_;
    std::optional<std::string> focusedSummary_;
    std::optional<int> focusedElementId_;
    bool truncated_ = false;
    bool maxDepthReached_ = false;
    int nextIndex_ = 0;
    std::unordered_map<platform::AXElement, int> visitsByElement_;
};

} // namespace quillonix
