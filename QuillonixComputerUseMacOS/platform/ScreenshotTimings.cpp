/*
 * Adds up the time each phase of a request takes in a record of the calling thread, then writes it
 * as one line where the environment variable says. begin() empties the record, add() accumulates
 * into it, and finish() takes it out and formats it through line(). The record needs no lock, as
 * no other thread reaches it.
 */
#include "platform/ScreenshotTimings.h"

#include "platform/TimingLines.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace quillonix::platform {
namespace {

// Indexed by the value of Phase, so the order must follow that enum; a missing name would hand
// snprintf a null pointer.
constexpr std::array<const char*, ScreenshotTimings::phaseCount> phaseNames{
    "capture", "conversion", "encoding", "scanlines", "compression", "base64", "reply", "request"};

// Where records go, settled once.
const std::optional<std::string>& screenshotTimingDestination() {
    static const std::optional<std::string> settled = timingDestination("QUILLONIX_SCREENSHOT_TIMINGS");
    return settled;
}

struct Record {
    bool captured = false;
    std::array<double, ScreenshotTimings::phaseCount> milliseconds{};
};

Record& record() {
    thread_local Record current;
    return current;
}

} // namespace

bool ScreenshotTimings::enabled() {
    static const bool on = screenshotTimingDestination().has_value();
    return on;
}

void ScreenshotTimings::begin() {
    if (!enabled()) return;
    record() = Record{};
}

void ScreenshotTimings::add(Phase phase, std::chrono::steady_clock::duration took) {
    if (!enabled()) return;
    if (phase == Phase::capture) record().captured = true;
    // A phase timed twice adds up: 1.5 ms and 2 ms print as 3.500.
    record().milliseconds[static_cast<std::size_t>(phase)] +=
        std::chrono::duration<double, std::milli>(took).count();
}

std::string ScreenshotTimings::line(const std::array<double, phaseCount>& milliseconds) {
    std::string text = "screenshot timings, ms:";
    for (std::size_t phase = 0; phase < phaseCount; ++phase) {
        char figure[48];
        std::snprintf(figure, sizeof figure, " %s %.3f", phaseNames[phase], milliseconds[phase]);
        text += figure;
    }
    return text;
}

void ScreenshotTimings::finish() {
    if (!enabled()) return;
    // Cleared before the capture test, so a request without a screenshot leaves nothing behind for
    // the next.
    const Record done = std::exchange(record(), Record{});
    if (!done.captured) return;
    writeTimingLine(*screenshotTimingDestination(), line(done.milliseconds));
}

} // namespace quillonix::platform
