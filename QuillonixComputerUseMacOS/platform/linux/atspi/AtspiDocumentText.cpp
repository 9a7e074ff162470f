/*
 * Relabels childless paragraphs that hold visible text as static text, in place in the cached
 * tree.
 */
#include "platform/linux/atspi/AtspiDocumentText.h"

#include <algorithm>
#include <cctype>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr std::uint32_t paragraph = 73;

bool holdsNoText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

} // namespace

void AtspiDocumentText::present(AtspiAppTree& tree) {
    for (auto& [path, node] : tree.nodes) {
        // A node that already has an axRole keeps it; text of spaces or line breaks alone counts
        // as empty.
        if (node.role != paragraph || node.axRole || !node.children.empty() || !node.text || holdsNoText(*node.text)) {
            continue;
        }
        node.axRole = "AXStaticText";
        node.roleDescription = "text";
    }
}

} // namespace quillonix::platform::linux_desktop
