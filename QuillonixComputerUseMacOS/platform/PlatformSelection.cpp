/*
 * Picks the desktop the agent works on and builds the matching platform object, with a line
 * announcing it. A desktop file named in the environment rules out the other choices; without one,
 * the real X11 desktop is tried and the built-in demo desktop is the fallback. File and demo share
 * one path: a description is obtained, turned into a simulated desktop and paired with the kind of
 * clock it asks for. A desktop file that fails to load is returned as an error, whereas a real
 * desktop that cannot be reached only changes the announcement.
 */
#include "platform/PlatformSelection.h"

#include "platform/SystemClock.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedPlatform.h"

#include <cstdlib>

namespace quillonix::platform {
namespace {

std::unique_ptr<Clock> clockFor(simulated::ClockKind kind) {
    switch (kind) {
    case simulated::ClockKind::simulated:
        return std::make_unique<simulated::SimulatedClock>();
    case simulated::ClockKind::real:
        return std::make_unique<SystemClock>();
    }
    // Reached only for a value outside the enumerators, as the cases above return.
    return std::make_unique<SystemClock>();
}

constexpr const char* demoAnnouncement =
    "desktop: built-in demo desktop (set QUILLONIX_COMPUTER_USE_DESKTOP to a desktop file to use another)";

// The real desktop when there is a display whose accessibility bus answers;
// otherwise why not, or nothing when no display is named at all.
std::variant<PlatformSelection, std::string, std::monostate> realDesktop() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return std::monostate{};
    auto connected = linux_desktop::LinuxPlatform::connect(display);
    if (auto* problem = std::get_if<std::string>(&connected)) return *problem;
    auto platform = std::get<std::unique_ptr<linux_desktop::LinuxPlatform>>(std::move(connected));
    PlatformSelection selection;
    // Built before the move below, since displayName() is called through the pointer that then
    // gives up ownership.
    selection.announcement = "desktop: real X11 desktop on " + platform->displayName() +
                             " (set QUILLONIX_COMPUTER_USE_DESKTOP to a desktop file to use a simulated one)";
    selection.platform = std::move(platform);
    return selection;
}

} // namespace

std::variant<PlatformSelection, std::string> selectPlatformFromEnvironment() {
    const char* path = std::getenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    // A variable set to an empty string counts as unset.
    const bool fromFile = path != nullptr && path[0] != '\0';
    std::string realDesktopProblem;
    if (!fromFile) {
        auto real = realDesktop();
        if (auto* selection = std::get_if<PlatformSelection>(&real)) return std::move(*selection);
        // Kept for the demo desktop's announcement. It stays empty when no display is named, and
        // that selects the plain demo line at the end.
        if (auto* problem = std::get_if<std::string>(&real)) realDesktopProblem = *problem;
    }
    auto loaded = fromFile ? simulated::loadDesktopFile(path)
                           : std::variant<simulated::DesktopDescription, std::string>(simulated::demoDesktop());
    if (auto* problem = std::get_if<std::string>(&loaded)) {
        return fromFile ? *problem : "built-in demo desktop: " + *problem;
    }
    auto description = std::get<simulated::DesktopDescription>(std::move(loaded));
    // The clock kind and the name are copied out now because the description is moved into
    // create() just below.
    const auto clockKind = description.clock;
    const std::string name = description.name;
    auto created = simulated::SimulatedDesktop::create(std::move(description));
    if (auto* problem = std::get_if<std::string>(&created)) {
        return fromFile ? "desktop file " + std::string(path) + ": " + *problem : "built-in demo desktop: " + *problem;
    }
    PlatformSelection selection;
    selection.platform = std::make_unique<simulated::SimulatedPlatform>(
        std::get<std::shared_ptr<simulated::SimulatedDesktop>>(std::move(created)), clockFor(clockKind));
    selection.announcement = fromFile ? "desktop: simulated desktop '" + name + "' from " + std::string(path)
                       : realDesktopProblem.empty()
                           ? demoAnnouncement
                           : "desktop: built-in demo desktop, since " + realDesktopProblem +
                                 " (set QUILLONIX_COMPUTER_USE_DESKTOP to a desktop file to use another)";
    return selection;
}

} // namespace quillonix::platform
