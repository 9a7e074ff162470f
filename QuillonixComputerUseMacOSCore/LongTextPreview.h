#pragma once

#include "QuillonixComputerUseMacOSCore/SnapshotRenderNode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillonix::core {

// A document's whole text is shown once, on its element's line. Everywhere
// it would be repeated (the focused element's line, what a verification
// read back or expected) a long text is cut to a preview that says it was
// cut, so that one large document cannot double or triple a reply.
struct LongTextPreview {
    // User-perceived characters kept of a cut text.
    static constexpr std::size_t previewCharacters = 2000;

    // The text itself up to `previewCharacters`; beyond that its first
    // `previewCharacters` followed by "... [cut: N more characters]".
    static std::string bounded(std::string_view text);

    // The node with each of its texts bounded, for the one line that repeats
    // an element already shown in full.
    static SnapshotRenderNode boundedNode(SnapshotRenderNode node);
};

} // namespace quillonix::core
