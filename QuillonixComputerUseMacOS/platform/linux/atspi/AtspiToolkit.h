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
    // Whether Properties.GetAll of an accessible object is answered: the
    // ATK bridge (GTK 3, Firefox, Chromium) and GTK 4 do; Qt 5 crashes.
    bool answersGetAll() const;
    // Whether an object has the same actions all its life, as a widget
    // class gives them; not so on a web page, whose scripts add handlers.
    bool keepsActions() const;
    // Whether an object path names one object for the application's whole
    // life, so that what never changes of an object (its interfaces) holds
    // from one read to the next: the ATK bridge (GTK 3, Firefox, Chromium)
    // numbers its objects and never reuses a number.
    bool pathsNameOneObject() const;
};

} // namespace quillonix::platform::linux_desktop
