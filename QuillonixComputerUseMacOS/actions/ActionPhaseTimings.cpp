/*
 * Measures how long the phases of an action take and writes them as one line. A Recording
 * registers itself in a thread-local pointer; Phase objects made on the same thread find it there
 * and add their time when destroyed. The Recording's destructor adds the total and writes the
 * line, so phases must end before it does.
 */
#include "actions/ActionPhaseTimings.h"

#include "platform/TimingLines.h"

#include <cstdio>
#include <cstring>

namespace quillonix {
namespace {

thread_local ActionPhaseTimings::Recording* current = nullptr;

double milliseconds(std::chrono::nanoseconds took) {
    return std::chrono::duration<double, std::milli>(took).count();
}

const std::optional<std::string>& actionTimingDestination() {
    static const std::optional<std::string> settled = platform::timingDestination("QUILLONIX_ACTION_TIMINGS");
    return settled;
}

} // namespace

bool ActionPhaseTimings::enabled() { return actionTimingDestination().has_value(); }

ActionPhaseTimings::Recording::Recording(bool wanted) {
    // A nested recording stays inactive, so its destructor neither clears the outer one's pointer
    // nor writes a second line.
    if (!wanted || current != nullptr) return;
    active_ = true;
    started_ = std::chrono::steady_clock::now();
    current = this;
}

ActionPhaseTimings::Recording::~Recording() {
    if (!active_) return;
    current = nullptr;
    add("total", std::chrono::steady_clock::now() - started_);
    platform::writeTimingLine(*actionTimingDestination(), line());
}

std::string ActionPhaseTimings::Recording::line() const {
    std::string text = "agent: action timings";
    for (const auto& [phase, took] : phases_) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.3f", milliseconds(took));
        text += std::string(" ") + phase + "=" + figure;
    }
    return text;
}

void ActionPhaseTimings::Recording::add(const char* phase, std::chrono::nanoseconds took) {
    for (auto& [name, sum] : phases_) {
        // Names are compared by text because equal literals may have different addresses. A phase
        // that runs for 2 ms and again for 3 ms shows as 5.000.
        if (std::strcmp(name, phase) == 0) {
            sum += took;
            return;
        }
    }
    phases_.emplace_back(phase, took);
}

ActionPhaseTimings::Phase::Phase(const char* phase) : phase_(phase), recording_(current) {
    if (recording_) started_ = std::chrono::steady_clock::now();
}

ActionPhaseTimings::Phase::~Phase() {
    if (recording_) recording_->add(phase_, std::chrono::steady_clock::now() - started_);
}

} // namespace quillonix
