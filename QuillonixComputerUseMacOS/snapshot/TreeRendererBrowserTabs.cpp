// The two ways a known browser's long tab strip is cut down to its selected
// tabs: from the children's nodes before they are rendered, and, when that
// finds nothing to do, from a scroll area's rendered lines afterwards.
#include "snapshot/TreeRenderer.h"

#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace quillonix {

using core::SnapshotRenderHeuristics;
using core::SnapshotRenderNode;
using platform::AXElement;

namespace {

// Shared by both passes: a strip with 9 children or 9 matching lines is left whole, one with 10
// qualifies.
constexpr std::size_t minimumRenderedTabs = 10;

std::string omissionLine(std::string_view indent, std::size_t omitted) {
    return std::string(indent) + "... " + std::to_string(omitted) + " inactive browser tabs omitted";
}

} // namespace

// Returns true only when it has written the strip's lines itself; on false no child has been
// rendered yet.
bool TreeRenderer::renderCompactedTabStrip(const SnapshotRenderNode& parent, const std::vector<AXElement>& children,
                                           int depth, std::vector<PathEntry>& path) {
    // Reading the children's nodes costs platform calls; skip it where the
    // compaction could never apply.
    if (!SnapshotRenderHeuristics::isBrowserTabStripContainer(parent) || children.size() < minimumRenderedTabs) {
        return false;
    }
    std::vector<SnapshotRenderNode> nodes;
    nodes.reserve(children.size());
    // One node is pushed per child, in order, even when attributes are missing, so an index into
    // the nodes is also an index into the children.
    for (const AXElement& child : children) {
        SnapshotRenderNode node;
        node.role = reader_.stringAttribute(child, "AXRole").value_or("AXUnknown");
        node.roleDescription = reader_.stringAttribute(child, "AXRoleDescription");
        node.title = reader_.stringAttribute(child, "AXTitle");
        node.label = reader_.stringAttribute(child, "AXDescription");
        node.value = valueText(child, node.role);
        node.traits = reader_.traitsFor(child, node.role);
        nodes.push_back(std::move(node));
    }
    std::optional<core::SnapshotTabStripCompaction> compaction =
        SnapshotRenderHeuristics::tabStripCompaction(parent, nodes);
    if (!compaction) {
        return false;
    }
    for (int position : compaction->retainedIndexes) {
        renderElement(children[static_cast<std::size_t>(position)], depth + 1, path);
    }
    // The note sits at the tabs' own depth, after the retained ones; the later pass puts it in
    // front of them instead.
    lines_.push_back(omissionLine(std::string(static_cast<std::size_t>(depth + 1), '\t'),
                                  static_cast<std::size_t>(compaction->omittedCount)));
    return true;
}

// Works on text already in lines_ from startLine on, so it has to undo what rendering recorded for
// each tab it drops: the line, its element record and a focus that pointed at it. The depth is
// that of the tab lines themselves, not of their parent.
void TreeRenderer::compactRenderedBrowserTabs(const SnapshotRenderNode& parent, std::size_t startLine, int depth) {
    if (SnapshotRenderHeuristics::roleText(parent) != "scroll area") {
        return;
    }
    const std::string indent(static_cast<std::size_t>(std::max(depth, 0)), '\t');
    std::vector<std::size_t> candidates;
    for (std::size_t position = startLine; position < lines_.size(); ++position) {
        const std::string_view line = lines_[position];
        // Only lines at exactly this depth count. With depth 2, a line starting with two tab
        // characters qualifies, while one with a single tab or three is skipped, so nested content
        // is not mistaken for a browser tab.
        if (line.substr(0, indent.size()) != indent || line.substr(indent.size(), 1) == "\t") {
            continue;
        }
        if (SnapshotRenderHeuristics::isRenderedTabLine(line.substr(indent.size()))) {
            candidates.push_back(position);
        }
    }
    if (candidates.size() < minimumRenderedTabs) {
        return;
    }
    const auto isSelected = [this](std::size_t position) {
        const std::string& line = lines_[position];
        return line.find("(selected") != std::string::npos || line.find("Value: 1") != std::string::npos;
    };
    // Without a recognisable selection the loop below would remove the whole strip, so the lines
    // stay as they are.
    if (std::none_of(candidates.begin(), candidates.end(), isSelected)) {
        return;
    }
    std::size_t removed = 0;
    // Erasing from the back keeps the positions still to be visited valid.
    for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
        if (isSelected(*candidate)) {
            continue;
        }
        if (std::optional<std::int64_t> index =
                SnapshotRenderHeuristics::renderedElementIndex(lines_[*candidate], indent.size())) {
            if (*index <= elementBudget) {
                records_.erase(static_cast<int>(*index));
            }
            if (focusedElementId_ && *focusedElementId_ == *index) {
                focusedElementId_.reset();
                focusedSummary_.reset();
            }
        }
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*candidate));
        ++removed;
    }
    // Nothing before the first candidate was removed, so its position still marks where the strip
    // begins.
    if (removed > 0) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(candidates.front()), omissionLine(indent, removed));
    }
}

} // namespace quillonix
