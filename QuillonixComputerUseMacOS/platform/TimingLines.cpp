/*
 * Turns an environment variable into a destination for timing lines, and appends lines to it one
 * at a time.
 */
#include "platform/TimingLines.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillonix::platform {

std::optional<std::string> timingDestination(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    if (text == "1") return std::string();
    if (text.starts_with('/')) return std::string(text);
    // Values such as "0" or a relative path leave timing off.
    return std::nullopt;
}

void writeTimingLine(const std::string& destination, const std::string& line) {
    const std::string text = line + "\n";
    // Shared by all destinations, so threads write in turn.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    if (destination.empty()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    // Opened anew for each line; when that fails, the line is dropped.
    if (std::FILE* file = std::fopen(destination.c_str(), "a")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace quillonix::platform
