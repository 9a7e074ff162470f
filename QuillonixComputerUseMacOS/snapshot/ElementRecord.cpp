#include "snapshot/ElementRecord.h"

#include "snapshot/AXSnapshotReader.h"

namespace quillonix {

std::optional<platform::Rect> readLocalFrame(platform::Accessibility& accessibility, const ElementRecord& record,
                                             platform::Point windowOrigin) {
    // Read as the tree walk reads every attribute: only what the element
    // names among its attributes is asked for.
    std::optional<platform::Rect> frame = AXSnapshotReader(accessibility).absoluteFrame(record.element);
    if (frame) {
        frame->origin.x -= windowOrigin.x;
        frame->origin.y -= windowOrigin.y;
    }
    return frame;
}

} // namespace quillonix
