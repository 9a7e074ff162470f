#pragma once

#include "platform/linux/atspi/AtspiTreeCache.h"

namespace quillonix::platform::linux_desktop {

// A text document outside a browser (LibreOffice Writer's) lists the
// paragraphs on screen as objects of their own, each holding its text and
// no name. A paragraph that holds only text reads as that text, the way a
// web page's does; a nameless group would never be shown. An empty one
// stays a group, which shows nothing.
struct AtspiDocumentText {
    static void present(AtspiAppTree& tree);
};

} // namespace quillonix::platform::linux_desktop
