#include "platform/ScreenshotTimings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace quillonix::platform {
namespace {

constexpr std::array<const char*, ScreenshotTimings::phaseCount> phaseNames{
    "capture", "conversion", "encoding", "scanlines", "compression", "base64", "reply", "request"};

// Where records go, settled once: "" for standard error, a path, or nothing
// when timing is off.
const std::optional<std::string>& destination() {
    static const std::optional<std::string> settled = []() -> std::optional<std::string> {
        const char* value = std::getenv("QUILLONIX_SCREENSHOT_TIMINGS");
        if (value == nullptr) return std::nullopt;
        const std::string_view text(value);
        if (text == "1") return std::string();
        if (text.starts_with('/')) return std::string(text);
        return std::nullopt;
    }();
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
    static const bool on = destination().has_value();
    return on;
}

void ScreenshotTimings::begin() {
    if (!enabled()) return;
    record() = Record{};
}

void ScreenshotTimings::add(Phase phase, std::chrono::steady_clock::duration took) {
    if (!enabled()) return;
    if (phase == Phase::capture) record().captured = true;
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
    const Record done = std::exchange(record(), Record{});
    if (!done.captured) return;
    const std::string text = line(done.milliseconds) + "\n";
    static std::mutex writing;
    const std::lock_guard lock(writing);
    if (destination()->empty()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    if (std::FILE* file = std::fopen(destination()->c_str(), "a")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace quillonix::platform
