/*
 * Moves the shared desktop and the clock into the members the accessors dereference.
 */
#include "platform/simulated/SimulatedPlatform.h"

namespace quillonix::platform::simulated {

SimulatedPlatform::SimulatedPlatform(std::shared_ptr<SimulatedDesktop> desktop, std::unique_ptr<Clock> clock)
    : desktop_(std::move(desktop)), clock_(std::move(clock)) {}

} // namespace quillonix::platform::simulated
