/*
 * Reads window information records into candidates and ranks them. fromRecord gives up at the
 * first required value that is missing or unfit, then lets the optional keys override the
 * defaults. score works from the resulting fields alone, so it can be called at any time.
 */
#include "windows/WindowCandidate.h"

#include "platform/WindowServer.h"
#include "windows/WindowRecordValues.h"

#include <cmath>

namespace quillonix {

namespace {

constexpr double minimumSide = 48;
constexpr double minimumAlpha = 0.01;

// Keeps the sum below overflow however absurd the reported bounds are; no
// real window comes anywhere near this area.
constexpr double largestCountedArea = 4611686018427387904.0;  // 2^62

} // namespace

// A titled, opaque, on-screen 800 by 600 window on layer 0 scores 480,000 + 1,000,000,000 +
// 10,000,000 + 1,000,000 + 100,000 = 1,011,580,000.
std::int64_t WindowCandidate::score() const {
    double area = bounds.width() * bounds.height();
    // Written as a negation so that NaN enters too and counts as 0, while huge or infinite areas
    // are capped. The cap leaves room for all the bonuses within 64 bits.
    if (!(area < largestCountedArea)) {
        area = std::isnan(area) ? 0 : largestCountedArea;
    }
    std::int64_t total = static_cast<std::int64_t>(area);
    if (layer == 0) total += 1'000'000'000;
    if (title && !title->empty()) total += 10'000'000;
    if (isOnScreen) total += 1'000'000;
    if (alpha >= 0.99) total += 100'000;
    return total;
}

std::optional<WindowCandidate> WindowCandidate::fromRecord(const nlohmann::json& record, int pid) {
    namespace key = platform::windowinfo;
    using namespace windowrecord;
    if (!record.is_object()) return std::nullopt;

    const std::optional<std::int32_t> owner = int32Value(member(record, key::ownerPID));
    if (!owner || *owner != pid) return std::nullopt;

    WindowCandidate candidate;
    const std::optional<std::uint32_t> number = uint32Value(member(record, key::number));
    if (!number) return std::nullopt;
    candidate.windowId = *number;

    const std::optional<std::int64_t> layer = int64Value(member(record, key::layer));
    if (!layer) return std::nullopt;
    candidate.layer = *layer;

    const std::optional<platform::Rect> bounds = rectValue(member(record, key::bounds));
    // The negated comparisons also reject NaN sides; exactly 48 passes.
    if (!bounds || !(bounds->width() >= minimumSide) || !(bounds->height() >= minimumSide)) return std::nullopt;
    candidate.bounds = *bounds;

    // From here on a missing or mistyped key keeps the member's default instead of rejecting the
    // record. A numeric alpha of exactly 0.01 is still refused.
    if (const nlohmann::json* alpha = member(record, key::alpha); alpha && alpha->is_number()) {
        const double value = alpha->get<double>();
        if (!(value > minimumAlpha)) return std::nullopt;
        candidate.alpha = value;
    }

    // Without a numeric value the sharing state stays empty, which does not rule the window out;
    // only a reported 0 does.
    if (const nlohmann::json* sharing = member(record, key::sharingState); sharing && sharing->is_number()) {
        const std::int64_t value = truncatedInt64(*sharing);
        if (value == 0) return std::nullopt;
        candidate.sharingState = value;
    }

    if (const nlohmann::json* onScreen = member(record, key::isOnscreen); onScreen && onScreen->is_boolean()) {
        candidate.isOnScreen = onScreen->get<bool>();
    }

    if (const nlohmann::json* name = member(record, key::name); name && name->is_string()) {
        candidate.title = name->get<std::string>();
    }
    return candidate;
}

} // namespace quillonix
