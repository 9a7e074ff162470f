/*
 * Decides from render nodes alone which children of a tab strip are shown, and recognises tab
 * lines in text already rendered. tabStripCompaction first checks the parent with
 * isBrowserTabStripContainer, then sorts the children with isTab and isSelectedTab into kept
 * positions and an omitted count. No state survives a call, so the functions can be used in any
 * order.
 */
#include "QuillonixComputerUseMacOSCore/SnapshotTabStripCompaction.h"

#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include <algorithm>

namespace quillonix::core {
namespace {

// Strips smaller than this are short enough to show whole.
constexpr std::size_t minimumCompactedTabs = 10;

// Absent text becomes an empty string, which equals none of the words it is compared with, so
// callers need no null check.
std::string loweredSanitized(const std::optional<std::string>& text) {
    return text ? SnapshotRenderingText::lowercased(SnapshotRenderHeuristics::sanitize(*text)) : std::string();
}

bool isTab(const SnapshotRenderNode& node) {
    return node.role == "AXTab" || loweredSanitized(node.roleDescription) == "tab";
}

// Either sign is enough: a node without the trait still counts as selected when its value is
// exactly "1".
bool isSelectedTab(const SnapshotRenderNode& node) {
    return std::find(node.traits.begin(), node.traits.end(), "selected") != node.traits.end() ||
           (node.value && SnapshotRenderHeuristics::sanitize(*node.value) == "1");
}

} // namespace

// A scroll area passes on its role text alone, tabs or not; the tab count in tabStripCompaction
// then leaves ordinary ones whole.
bool SnapshotRenderHeuristics::isBrowserTabStripContainer(const SnapshotRenderNode& parent) {
    return roleText(parent) == "scroll area" || loweredSanitized(parent.roleDescription) == "tab bar" ||
           loweredSanitized(parent.title) == "tab bar" || loweredSanitized(parent.label) == "tab bar";
}

std::optional<SnapshotTabStripCompaction> SnapshotRenderHeuristics::tabStripCompaction(
    const SnapshotRenderNode& parent, const std::vector<SnapshotRenderNode>& children) {
    if (!isBrowserTabStripContainer(parent)) {
        return std::nullopt;
    }
    SnapshotTabStripCompaction compaction;
    std::size_t tabs = 0;
    std::size_t selected = 0;
    for (std::size_t position = 0; position < children.size(); ++position) {
        const SnapshotRenderNode& child = children[position];
        if (!isTab(child)) {
            compaction.retainedIndexes.insert(static_cast<int>(position));
            continue;
        }
        ++tabs;
        if (isSelectedTab(child)) {
            ++selected;
            compaction.retainedIndexes.insert(static_cast<int>(position));
        }
    }
    // Twelve tabs with one selected give an omittedCount of 11. With none selected the strip would
    // lose every tab, and with all selected there is nothing to omit, so both stay whole.
    if (tabs < minimumCompactedTabs || selected == 0 || selected == tabs) {
        return std::nullopt;
    }
    compaction.omittedCount = static_cast<int>(tabs - selected);
    return compaction;
}

bool SnapshotRenderHeuristics::isRenderedTabLine(std::string_view unindentedLine) {
    // ^\d+ tab($| \(|,) by hand: the line always opens with its ASCII index.
    std::size_t digits = 0;
    while (digits < unindentedLine.size() && unindentedLine[digits] >= '0' && unindentedLine[digits] <= '9') {
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    std::string_view rest = unindentedLine.substr(digits);
    constexpr std::string_view tabWord = " tab";
    if (rest.substr(0, tabWord.size()) != tabWord) {
        return false;
    }
    rest.remove_prefix(tabWord.size());
    // "12 tab", "12 tab (" and "12 tab," match, "12 table" does not. The empty test must come
    // first because front() needs a character.
    return rest.empty() || rest.substr(0, 2) == " (" || rest.front() == ',';
}

} // namespace quillonix::core
