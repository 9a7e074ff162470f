#pragma once

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiTreeCache.h"

#include <chrono>
#include <optional>
#include <string>

namespace quillonix::platform::linux_desktop {

// Web pages as a person reads them. Browsers describe a page for screen
// readers that walk its text: a label holds the entry it names, a paragraph
// holds its text and, where a link sits in it, the embedded-object character
// U+FFFC, and Chromium repeats every text as a child of the object that
// already carries it. These rules rewrite the objects below each web
// document of a tree that has just been read, so that the controls stand on
// their own with their names, every text is listed once, and no text shows
// U+FFFC.
struct AtspiWebContent {
    static constexpr const char* objectReplacement = "\xEF\xBF\xBC";  // U+FFFC

    static void present(AtspiAppTree& tree);

    // Headings say their level only among their attributes, which the tree
    // read leaves out: one call per heading, all in one batch within
    // `bound`. A heading whose level is read describes itself with it.
    static void readHeadingLevels(AtspiBus& bus, AtspiAppTree& tree, std::chrono::milliseconds bound);

    // "heading level 2" for the level attribute "2"; nothing for a level
    // that is not a whole number from 1 to 99.
    static std::optional<std::string> headingDescription(const std::string& level);

    // `text` without U+FFFC and without white space at either end.
    static std::string withoutEmbeddedObjects(const std::string& text);
};

} // namespace quillonix::platform::linux_desktop
