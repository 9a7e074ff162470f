#include "platform/PlatformSelection.h"

#include "platform/SystemClock.h"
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
    return std::make_unique<SystemClock>();
}

} // namespace

std::variant<PlatformSelection, std::string> selectPlatformFromEnvironment() {
    const char* path = std::getenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    const bool fromFile = path != nullptr && path[0] != '\0';
    auto loaded = fromFile ? simulated::loadDesktopFile(path)
                           : std::variant<simulated::DesktopDescription, std::string>(simulated::demoDesktop());
    if (auto* problem = std::get_if<std::string>(&loaded)) {
        return fromFile ? *problem : "built-in demo desktop: " + *problem;
    }
    auto description = std::get<simulated::DesktopDescription>(std::move(loaded));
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
                                      : "desktop: built-in demo desktop (set QUILLONIX_COMPUTER_USE_DESKTOP to a "
                                        "desktop file to use another)";
    return selection;
}

} // namespace quillonix::platform
