#include "QuillonixComputerUseMacOSCore/LongTextPreview.h"

#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include <optional>

namespace quillonix::core {

std::string LongTextPreview::bounded(std::string_view text) {
    // A character takes at least one byte: a short text needs no count.
    if (text.size() <= previewCharacters) {
        return std::string(text);
    }
    const std::size_t count = SnapshotRenderingText::characterCount(text);
    if (count <= previewCharacters) {
        return std::string(text);
    }
    return SnapshotRenderingText::prefixCharacters(text, previewCharacters) + "... [cut: " +
           std::to_string(count - previewCharacters) + " more characters]";
}

SnapshotRenderNode LongTextPreview::boundedNode(SnapshotRenderNode node) {
    for (std::optional<std::string>* text : {&node.title, &node.label, &node.linkText, &node.value, &node.placeholder,
                                             &node.summary, &node.rowSummary}) {
        if (*text && text->value().size() > previewCharacters) {
            **text = bounded(**text);
        }
    }
    return node;
}

} // namespace quillonix::core
