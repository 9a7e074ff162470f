/*
 * Renders an accessibility subtree as tab-indented text lines and keeps a numbered record for each
 * line. `renderElement` fills a node from the element's attributes, lets the heuristics decide
 * whether it is shown, then descends through `renderChildren`. One `path` vector is shared by the
 * whole recursion and holds the ancestors of the current element, so each push needs its pop
 * before returning. Lines, records, the next number and the visit counts pile up in the object and
 * are not reset between calls to `render`.
 */
#include "snapshot/TreeRenderer.h"

#include "QuillonixComputerUseMacOSCore/LongTextPreview.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"
#include "platform/AXElementReads.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillonix {

using core::SnapshotRenderHeuristics;
using core::SnapshotRenderNode;
using platform::AttributeValue;
using platform::AXElement;

namespace {

// For these roles the "AXRows" list is preferred to the plain children, so that off-screen rows
// can be left out.
constexpr std::array<std::string_view, 4> rowContainerRoles = {"AXBrowser", "AXList", "AXOutline", "AXTable"};

constexpr std::size_t linkTextSnippets = 2;
constexpr int linkTextDepth = 3;
constexpr std::size_t rowSummarySnippets = 6;
constexpr int rowSummaryDepth = 3;
constexpr std::size_t groupSummarySnippets = 8;
constexpr int groupSummaryDepth = 4;
constexpr std::size_t groupSummaryMinimumSnippets = 2;
constexpr std::size_t groupSummaryMaximumCharacters = 220;

// Elided groups do not add depth, so nothing in the walk's own rules bounds
// a long chain of them, nor an element that an application lists under
// several parents (each listing doubles the paths below it). These bounds,
// which no tree-shaped interface comes near, stop such a walk the way the
// depth limit does instead of exhausting the stack or running for hours.
constexpr std::size_t maximumPathLength = 512;
constexpr int maximumVisitsPerElement = 8;

// ConditionWait.cpp splits signatures at this same character, so the two must change together.
constexpr char signatureSeparator = '\x1F';

bool isRowRole(std::string_view role) {
    return role == "AXRow" || role == "AXCell" || role == "AXOutlineRow";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += parts[i];
    }
    return result;
}

// Field order matters: the wait code reads role, role description, title, label and link text by
// position. A missing text still adds its separator, which keeps later fields in place. The value
// is left out, so typing into a field does not change its signature.
std::string signatureOf(const SnapshotRenderNode& node, const std::vector<std::string>& meaningfulActions) {
    const std::optional<std::string>* texts[] = {&node.roleDescription, &node.title, &node.label, &node.linkText,
                                                  &node.url};
    std::string signature = node.role;
    for (const std::optional<std::string>* text : texts) {
        signature += signatureSeparator;
        signature += text->value_or("");
    }
    signature += signatureSeparator;
    signature += joined(meaningfulActions, ",");
    return signature;
}

} // namespace

TreeRenderer::TreeRenderer(platform::Accessibility& accessibility, std::optional<AXElement> focused,
                           bool compactBrowserTabs)
    : reader_(accessibility), focused_(std::move(focused)),
      compactBrowserTabs_(compactBrowserTabs) {}

void TreeRenderer::render(const AXElement& element, int depth, const std::vector<AXElement>& ancestors) {
    std::vector<PathEntry> path;
    path.reserve(ancestors.size() + 16);
    for (const AXElement& ancestor : ancestors) {
        // Ancestor roles are read here so that a walk starting below the root still finds an
        // enclosing web area and still detects cycles.
        path.push_back(PathEntry{ancestor, reader_.stringAttribute(ancestor, "AXRole").value_or("AXUnknown")});
    }
    renderElement(element, depth, path);
}

std::vector<AXElement> TreeRenderer::childrenToWalk(const AXElement& element, const std::string& role) {
    if (std::find(rowContainerRoles.begin(), rowContainerRoles.end(), role) != rowContainerRoles.end()) {
        std::optional<AttributeValue> rowsValue = reader_.copyAttribute(element, "AXRows");
        std::optional<std::vector<AXElement>> rows =
            rowsValue ? AXElementReads::elements(*rowsValue) : std::nullopt;
        if (rows && !rows->empty()) {
            // Only the rows on screen are worth the budget.
            if (std::optional<platform::Rect> frame = reader_.absoluteFrame(element)) {
                std::vector<AXElement> visible;
                for (const AXElement& row : *rows) {
                    std::optional<platform::Rect> rowFrame = reader_.absoluteFrame(row);
                    // A row whose frame can't be read counts as not visible.
                    if (rowFrame && platform::intersects(*rowFrame, *frame)) {
                        visible.push_back(row);
                    }
                }
                // When no row passes the test, the whole list is kept, so a table with unreadable
                // row frames still shows its first rows.
                if (!visible.empty()) {
                    rows = std::move(visible);
                }
            }
            // The limit applies after the visibility filter: of 50 visible rows, the first 20 are
            // walked.
            if (rows->size() > maximumRows) {
                rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(maximumRows), rows->end());
            }
            return std::move(*rows);
        }
    }
    // Reached for other roles, and for row containers whose row list is missing or empty.
    return reader_.children(element);
}

std::optional<std::string> TreeRenderer::valueText(const AXElement& element, const std::string& role) {
    // A secure field's value is never read, so it cannot leak into a snapshot.
    if (reader_.isSecureTextElement(element, role)) {
        return "[redacted]";
    }
    if (std::optional<std::string> text = reader_.stringAttribute(element, "AXValue")) {
        return text;
    }
    // The value is not a string, so it is read again untyped; numbers and booleans become text,
    // and other types count as no value.
    std::optional<AttributeValue> value = reader_.copyAttribute(element, "AXValue");
    if (!value) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<platform::AXNumber>(&*value)) {
        return number->decimalText();
    }
    if (const auto* flag = std::get_if<bool>(&*value)) {
        return *flag ? "1" : "0";
    }
    return std::nullopt;
}

std::optional<std::string> TreeRenderer::summaryText(const AXElement& element) {
    // Checked first, because a summary replaces the children, and a control inside the group would
    // then get no line or number.
    if (!reader_.isPlainTextSubtree(element, groupSummaryDepth)) {
        return std::nullopt;
    }
    std::vector<std::string> snippets =
        reader_.descendantTextSnippets(element, groupSummarySnippets, groupSummaryDepth);
    if (snippets.size() < groupSummaryMinimumSnippets) {
        return std::nullopt;
    }
    std::string summary = joined(snippets, " ");
    // A summary that is too long is dropped rather than cut, and the children are rendered
    // instead; exactly 220 characters still passes.
    if (core::SnapshotRenderingText::characterCount(summary) > groupSummaryMaximumCharacters) {
        return std::nullopt;
    }
    return summary;
}

void TreeRenderer::renderChildren(const std::vector<AXElement>& children, int depth, std::vector<PathEntry>& path) {
    for (const AXElement& child : children) {
        renderElement(child, depth, path);
    }
}

void TreeRenderer::renderElement(const AXElement& element, int depth, std::vector<PathEntry>& path) {
    // Numbers start at 0, so the last one given is 1199. Elided elements take no number and do not
    // use up this budget.
    if (nextIndex_ > elementBudget - 1) {
        truncated_ = true;
        return;
    }
    // Depth 63 is still rendered. The path test is needed as well because an elided element
    // lengthens the path without adding depth.
    if (depth > maximumDepth || path.size() >= maximumPathLength) {
        truncated_ = true;
        maxDepthReached_ = true;
        return;
    }
    // An element that lists one of its own ancestors as a child would recurse forever; it is
    // skipped without marking the walk as truncated.
    for (const PathEntry& ancestor : path) {
        if (ancestor.element == element) {
            return;
        }
    }
    // The count covers the whole walk, not one path: the ninth visit to an element is refused.
    if (++visitsByElement_[element] > maximumVisitsPerElement) {
        truncated_ = true;
        return;
    }

    SnapshotRenderNode node;
    node.role = reader_.stringAttribute(element, "AXRole").value_or("AXUnknown");
    // Fetched before the elision decision because the node's child count depends on it; for a row
    // container that is the count after filtering.
    const std::vector<AXElement> children = childrenToWalk(element, node.role);
    node.value = valueText(element, node.role);
    node.placeholder = reader_.stringAttribute(element, "AXPlaceholderValue");
    if (!node.placeholder) {
        node.placeholder = reader_.stringAttribute(element, "AXPlaceholder");
    }
    node.rawActions = reader_.actions(element);
    if (isRowRole(node.role)) {
        std::vector<std::string> snippets = reader_.descendantTextSnippets(element, rowSummarySnippets, rowSummaryDepth);
        if (!snippets.empty()) {
            node.rowSummary = joined(snippets, " ");
        }
    }
    node.roleDescription = reader_.stringAttribute(element, "AXRoleDescription");
    node.title = reader_.stringAttribute(element, "AXTitle");
    node.label = reader_.stringAttribute(element, "AXDescription");
    node.url = reader_.stringAttribute(element, "AXURL");
    if (node.role == "AXLink") {
        std::vector<std::string> snippets = reader_.descendantTextSnippets(element, linkTextSnippets, linkTextDepth);
        if (!snippets.empty()) {
            node.linkText = std::move(snippets.front());
        }
    }
    node.childCount = static_cast<int>(children.size());
    // The name is worked out from the node, so the text fields above must be filled in first.
    const std::optional<std::string> name = SnapshotRenderHeuristics::displayName(node);
    const std::vector<std::string> meaningfulActions =
        SnapshotRenderHeuristics::meaningfulActions(node.rawActions, node.role);
    node.traits = reader_.traitsFor(element, node.role);
    if (node.role == "AXWebArea") {
        node.webAreaDepth = 0;
    } else {
        auto webArea = std::find_if(path.begin(), path.end(),
                                    [](const PathEntry& ancestor) { return ancestor.role == "AXWebArea"; });
        if (webArea != path.end()) {
            // The current element is not on the path yet, so a direct child of the web area gets
            // 1. The search runs from the root, so with nested web areas the outermost one counts,
            // and elided ancestors add to the distance.
            node.webAreaDepth = static_cast<int>(path.end() - webArea);
        }
    }
    // Only a group with no name, actions or traits is tried, which spares the other elements
    // another read of their subtree.
    if ((node.role == "AXGroup" || node.role == "AXUnknown") && !name && meaningfulActions.empty() &&
        node.traits.empty()) {
        node.summary = summaryText(element);
    }

    // Pushed before any child is rendered, so that the cycle, web area and path length tests see
    // this element as an ancestor.
    path.push_back(PathEntry{element, node.role});
    if (SnapshotRenderHeuristics::shouldElide(node)) {
        // Children keep the same depth, so they take the elided element's place in the
        // indentation.
        renderChildren(children, depth, path);
        path.pop_back();
        return;
    }

    // The record keeps no frame: an action reads it when it needs one
    // (readLocalFrame).
    const int index = nextIndex_++;
    std::string line = SnapshotRenderHeuristics::line(index, node);
    lines_.push_back(std::string(static_cast<std::size_t>(depth), '\t') + line);
    // The record keeps the raw actions, while the signature holds only the meaningful ones.
    records_[index] = std::make_shared<const ElementRecord>(
        ElementRecord{index, element, node.rawActions, signatureOf(node, meaningfulActions)});
    // Elided elements have already returned, so focus on one of them sets neither the number nor
    // the line.
    if (focused_ && *focused_ == element) {
        focusedElementId_ = index;
        // The focused line repeats one already in the tree: a document's
        // text is not shown a second time.
        focusedSummary_ = SnapshotRenderHeuristics::line(index, core::LongTextPreview::boundedNode(node));
    }

    if (!node.summary && !SnapshotRenderHeuristics::shouldSuppressChildren(node)) {
        // A true result means the children are already rendered, so rendering them again would
        // duplicate their lines.
        if (!compactBrowserTabs_ || !renderCompactedTabStrip(node, children, depth, path)) {
            const std::size_t startLine = lines_.size();
            renderChildren(children, depth + 1, path);
            if (compactBrowserTabs_) {
                compactRenderedBrowserTabs(node, startLine, depth + 1);
            }
        }
    }
    path.pop_back();
}

} // namespace quillonix
