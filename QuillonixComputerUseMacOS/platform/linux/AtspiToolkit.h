#pragma once

#include <string>

namespace quillonix::platform::linux_desktop {

// The toolkit behind an application's accessible objects, as its
// application object names it, and the ways it differs from the others.
struct AtspiToolkit {
    std::string name;     // "gtk", "GTK", "Qt", "Gecko", ... empty when not told
    std::string version;  // "4.8.3"

    // GTK 4 answers every object's extents relative to its window, whatever
    // coordinates are asked for, and never marks an object SHOWING: VISIBLE
    // with an area on screen is all it says of what is shown.
    bool placesInWindow() const;
};

} // namespace quillonix::platform::linux_desktop
