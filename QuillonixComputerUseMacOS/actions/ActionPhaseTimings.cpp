#include "actions/ActionPhaseTimings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillonix {
namespace {

thread_local ActionPhaseTimings::Recording* current = nullptr;

double milliseconds(std::chrono::nanoseconds took) {
    return std::chrono::duration<double, std::milli>(took).count();
}

} // namespace

bool ActionPhaseTimings::enabled() {
    static const bool wanted = [] {
        const char* value = std::getenv("QUILLONIX_ACTION_TIMINGS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return wanted;
}

ActionPhaseTimings::Recording::Recording(bool wanted) {
    if (!wanted || current != nullptr) return;
    active_ = true;
    started_ = std::chrono::steady_clock::now();
    current = this;
}

ActionPhaseTimings::Recording::~Recording() {
    if (!active_) return;
    current = nullptr;
    add("total", std::chrono::steady_clock::now() - started_);
    const std::string text = line() + "\n";
    // One write, so that lines of concurrent writers do not mix.
    std::fwrite(text.data(), 1, text.size(), stderr);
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
