#include "platform/linux/atspi/AtspiWindowPlacement.h"

#include "platform/linux/atspi/AtspiStrayPopups.h"
#include "platform/linux/atspi/AtspiVisibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr double titleMismatch = 1e9;
constexpr double nearby = 64;
constexpr double hiddenPenalty = 0.5;
constexpr double unplaced = nearby - 1;

double sizeDistance(const Rect& a, const Rect& b) {
    return std::abs(a.size.width - b.size.width) + std::abs(a.size.height - b.size.height);
}

double distance(const Rect& a, const Rect& b) {
    return std::abs(a.origin.x - b.origin.x) + std::abs(a.origin.y - b.origin.y) + sizeDistance(a, b);
}

// Roles a toolkit gives the top object of a window that it shows as a
// window of its own without calling it one: GTK 3's file chooser, colour
// and font choosers, GTK 4's dialogs (a filler, or a panel).
bool mayBeOwnWindow(const AtspiNode& node) {
    switch (node.role) {
    case 9:   // color chooser
    case 19:  // file chooser
    case 20:  // filler
    case 22:  // font chooser
    case 36:  // option pane
    case 39:  // panel
        return true;
    }
    return false;
}

// How well a client fits a window: its title first, then its place and
// size (its size only, where the toolkit does not know its place); nothing
// where it does not fit at all. An object that does not call itself a
// window must be seen and must be named as the window or placed as it is.
std::optional<double> fit(const AtspiNode& window, const AtspiX11Windows::Client& client, bool placesInWindow) {
    const bool windowRole = AtspiRoles::isWindow(window.role);
    if (!windowRole && (!mayBeOwnWindow(window) || !window.states.has(AtspiState::visible))) return std::nullopt;
    const bool sameTitle = client.title == window.name && (windowRole || !window.name.empty());
    double score = sameTitle ? 0 : titleMismatch;
    if (window.extents) {
        score += placesInWindow ? sizeDistance(client.area, *window.extents)
                                : std::min(distance(client.area, *window.extents),
                                           distance(client.frame, *window.extents));
    } else if (!windowRole) {
        return std::nullopt;
    } else {
        // Nothing says where it is: any window that is where it says comes first.
        score += unplaced;
    }
    // Without the title, only a window at about the same place will do.
    if (!(score < titleMismatch + nearby)) return std::nullopt;
    // Of two that fit as well, a hidden one (a dialog kept for later) is
    // not the one on the screen.
    return window.states.has(AtspiState::visible) ? score : score + hiddenPenalty;
}

struct Pairing {
    double score;
    std::string path;
    const AtspiX11Windows::Client* client;
};

// Each client window goes to the one object that fits it best, and each
// object to one client: a dialog the size of its parent must not take the
// parent's window, nor two objects one window.
std::vector<Pairing> pairings(const AtspiAppTree& tree, const AtspiNode& root, bool placesInWindow, int pid,
                              const std::vector<AtspiX11Windows::Client>& clients) {
    std::vector<Pairing> candidates;
    for (const std::string& path : root.children) {
        const AtspiNode* window = tree.find(path);
        if (!window) continue;
        for (const AtspiX11Windows::Client& client : clients) {
            if (client.pid != pid) continue;
            if (const std::optional<double> score = fit(*window, client, placesInWindow)) {
                candidates.push_back({*score, path, &client});
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Pairing& a, const Pairing& b) { return a.score < b.score; });
    std::vector<Pairing> chosen;
    for (const Pairing& candidate : candidates) {
        const bool taken = std::any_of(chosen.begin(), chosen.end(), [&](const Pairing& made) {
            return made.path == candidate.path || made.client == candidate.client;
        });
        if (!taken) chosen.push_back(candidate);
    }
    return chosen;
}

void shiftSubtree(AtspiAppTree& tree, const std::vector<std::string>& tops, Point offset) {
    std::vector<const std::string*> pending;
    for (const std::string& top : tops) pending.push_back(&top);
    std::size_t visited = 0;
    while (!pending.empty() && visited++ < AtspiTreeCache::maximumObjects) {
        const auto found = tree.nodes.find(*pending.back());
        pending.pop_back();
        if (found == tree.nodes.end()) continue;
        AtspiNode& node = found->second;
        if (node.extents) {
            node.extents->origin.x += offset.x;
            node.extents->origin.y += offset.y;
        }
        for (const std::string& child : node.children) pending.push_back(&child);
    }
}

void shiftContents(AtspiAppTree& tree, const AtspiNode& window, Point offset) {
    shiftSubtree(tree, window.children, offset);
}

// A GTK 4 popover has a surface of its own, yet it reports its place as if
// it were drawn inside its parent's window. The popup window of about its
// size is where it is: the popover sits at its centre (the surface may be a
// little taller, for an arrow on one side).
void placePopovers(AtspiAppTree& tree, const std::vector<Rect>& popupAreas) {
    constexpr double sizeSlack = 32;
    // Outer popovers first: moving one moves the popovers it holds, which
    // are then placed on their own windows.
    std::vector<std::pair<std::size_t, std::string>> popovers;
    for (const auto& [path, node] : tree.nodes) {
        if (!node.extents || !AtspiVisibility::isPopup(tree, node) || !AtspiVisibility::isShown(tree, node)) continue;
        std::size_t depth = 0;
        for (const AtspiNode* up = &node; up && depth < AtspiTreeCache::maximumObjects; up = tree.find(up->parent)) {
            ++depth;
        }
        popovers.emplace_back(depth, path);
    }
    std::sort(popovers.begin(), popovers.end());
    for (const auto& [depth, path] : popovers) {
        const Rect& extents = *tree.nodes.at(path).extents;
        const Rect* best = nullptr;
        for (const Rect& area : popupAreas) {
            const double apart = sizeDistance(area, extents);
            if (apart < sizeSlack && (!best || apart < sizeDistance(*best, extents))) best = &area;
        }
        if (!best) continue;
        const Point offset{best->origin.x + (best->size.width - extents.size.width) / 2 - extents.origin.x,
                           best->origin.y + (best->size.height - extents.size.height) / 2 - extents.origin.y};
        shiftSubtree(tree, {path}, offset);
    }
}

} // namespace

void AtspiWindowPlacement::place(AtspiAppTree& tree, int pid, const std::vector<AtspiX11Windows::Client>& clients,
                                 const std::vector<Rect>& popupAreas) {
    const AtspiNode* root = tree.find(atspiRootPath);
    if (!root) return;
    const bool placesInWindow = tree.toolkit.placesInWindow();
    for (const Pairing& pairing : pairings(tree, *root, placesInWindow, pid, clients)) {
        AtspiNode& window = tree.nodes.at(pairing.path);
        const AtspiX11Windows::Client& client = *pairing.client;
        tree.windowNumbers[window.path] = client.window;
        if (placesInWindow) {
            shiftContents(tree, window, Point{client.area.origin.x + client.contentOffset.x,
                                              client.area.origin.y + client.contentOffset.y});
        }
        window.extents = client.frame;
        // What the window manager shows as a window of its own is one,
        // whatever the toolkit calls its top object.
        if (!AtspiRoles::isWindow(window.role)) window.role = atspirole::dialog;
    }
    if (placesInWindow) placePopovers(tree, popupAreas);
    AtspiStrayPopups::adopt(tree);
}

} // namespace quillonix::platform::linux_desktop
