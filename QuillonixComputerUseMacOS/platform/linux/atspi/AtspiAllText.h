#pragma once

#include "platform/linux/atspi/AtspiBus.h"

#include <functional>
#include <optional>
#include <string>

namespace quillonix::platform::linux_desktop {

// All of an object's text. GetText's end -1 is the interface's own "to the
// end", and what GTK 3, Qt, LibreOffice and the browsers answer in full;
// GTK 4.8's one-line fields answer it with nothing, yet give their text for
// an end at the character count, the way Orca reads all text. An end past
// the count is no way out: LibreOffice refuses it. So -1 is asked first,
// and only an empty answer costs the count and a second read.
struct AtspiAllText {
    // Queues the read; `onText` gets the text, or nothing when the object
    // did not answer.
    static void add(AtspiBus::Batch& batch, const std::string& bus, const std::string& path,
                    std::function<void(std::optional<std::string>)> onText);
    // The read on its own.
    static std::optional<std::string> read(AtspiBus& bus, const std::string& destination, const std::string& path);
};

} // namespace quillonix::platform::linux_desktop
