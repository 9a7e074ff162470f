/*
 * Turns the window server's on-screen list into scored candidates for one process and settles on
 * one of them. The order set by candidates() matters to the other two methods: normalLayer() keeps
 * it, and an index given to resolve() counts positions in it. resolve() copies the chosen
 * candidate's fields and calls the screenshot callback only once the choice is final. Nothing is
 * remembered between calls, so an index has meaning only against the list passed with it.
 */
#include "windows/WindowCapture.h"

#include "platform/WindowServer.h"

#include <algorithm>

namespace quillonix {

std::vector<WindowCandidate> WindowCapture::candidates(platform::WindowServer& windowServer, int pid) {
    const std::optional<nlohmann::json> records =
        windowServer.copyWindowInfo(platform::windowlist::optionOnScreenOnly, 0);
    if (!records || !records->is_array()) return {};
    // A list with anything but records in it is not a window list at all.
    if (!std::all_of(records->begin(), records->end(), [](const nlohmann::json& r) { return r.is_object(); })) {
        return {};
    }
    std::vector<WindowCandidate> found;
    for (const nlohmann::json& record : *records) {
        if (std::optional<WindowCandidate> candidate = WindowCandidate::fromRecord(record, pid)) {
            found.push_back(std::move(*candidate));
        }
    }
    // Candidates with equal scores keep the window server's order, so the same list gives the same
    // indexes.
    std::stable_sort(found.begin(), found.end(),
                     [](const WindowCandidate& a, const WindowCandidate& b) { return a.score() > b.score(); });
    return found;
}

std::vector<WindowCandidate> WindowCapture::normalLayer(const std::vector<WindowCandidate>& candidates) {
    std::vector<WindowCandidate> normal;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(normal),
                 [](const WindowCandidate& c) { return c.layer == 0; });
    return normal;
}

std::optional<WindowCapture> WindowCapture::resolve(const std::vector<WindowCandidate>& candidates,
                                                    const std::optional<std::string>& titleHint,
                                                    std::optional<std::uint32_t> windowId,
                                                    std::optional<std::int64_t> windowIndex,
                                                    const ImageCapture& captureImage) {
    std::optional<WindowCandidate> chosen;
    // An id wins when both selectors are given. It is looked up in every layer, while an index
    // sees layer 0 only.
    if (windowId) {
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const WindowCandidate& c) { return c.windowId == *windowId; });
        if (found == candidates.end()) return std::nullopt;
        chosen = *found;
    } else if (!windowIndex) {
        if (candidates.empty()) return std::nullopt;
        // The title must be equal in full. Without a hint no candidate is titled, and the score
        // alone decides.
        const auto titled = [&](const WindowCandidate& c) { return titleHint && c.title && *c.title == *titleHint; };
        std::vector<WindowCandidate> ordered = candidates;
        std::stable_sort(ordered.begin(), ordered.end(), [&](const WindowCandidate& a, const WindowCandidate& b) {
            // Title outranks score: a titled window scoring 10 goes ahead of an untitled one
            // scoring 500.
            if (titled(a) != titled(b)) return titled(a);
            return a.score() > b.score();
        });
        chosen = ordered.front();
    } else {
        const std::vector<WindowCandidate> normal = normalLayer(candidates);
        // With three layer-0 windows, 0 to 2 are accepted and -1 or 3 give nothing. The range is
        // checked before the cast, which would turn -1 into a huge position.
        if (*windowIndex < 0 || *windowIndex >= static_cast<std::int64_t>(normal.size())) return std::nullopt;
        chosen = normal[static_cast<std::size_t>(*windowIndex)];
    }

    WindowCapture capture{chosen->windowId, chosen->layer, chosen->bounds, chosen->title, std::nullopt};
    if (captureImage) {
        capture.capturedImage = captureImage(capture.windowId, capture.bounds);
    }
    return capture;
}

} // namespace quillonix
