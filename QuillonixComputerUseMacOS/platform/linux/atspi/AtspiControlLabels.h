#pragma once

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiTreeCache.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// The text of the labels of nameless controls: the labels a control says it
// is labelled by, else, for fields, the label placed beside it. Asked for
// one control at a time, as a tree is rendered, each would be a round trip
// of its own, and together they cost more than the rest of a cold read; so
// the first control asked about in a tree has every shown nameless control
// of that tree read, in one batch of relation sets and then one of the
// extents that the placement rule compares.
class AtspiControlLabels {
public:
    // Controls that toolkits leave nameless and label with a label.
    static bool takesLabels(std::uint32_t role);
    // Whether the labels of `node` are worth reading: a nameless control
    // that takes them. The tree read asks for those objects' relation sets
    // with their details, so that no round trip of its own is needed.
    static bool wantsLabels(const AtspiNode& node);
    // Whether a control whose relation set named no label may be named by
    // the label placed beside it, which takes its extents and those of the
    // labels among its siblings.
    static bool placedBesideLabel(std::uint32_t role);
    // The objects a "(a(ua(so)))" relation set names as labels, of `bus`.
    static std::vector<std::string> labelsIn(GVariant* relationSet, const std::string& bus);

    // Empty when the control has no label; reads the bus once per tree.
    // Every tree is built as a mutable object (AtspiTreeCache::load), so
    // the extents read here are filled into it.
    std::string textFor(AtspiBus& bus, const AtspiAppTree& tree, const AtspiNode& control);

private:
    std::map<std::string, std::string> readAll(AtspiBus& bus, AtspiAppTree& tree);

    struct Labels {
        std::chrono::steady_clock::time_point takenAt;
        std::map<std::string, std::string> byPath;
    };
    // By application bus; trees of applications that have quit are dropped.
    std::map<std::string, Labels> byBus_;
};

} // namespace quillonix::platform::linux_desktop
