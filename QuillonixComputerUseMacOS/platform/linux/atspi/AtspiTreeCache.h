#pragma once

#include "platform/Geometry.h"
#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiToolkit.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillonix::platform::linux_desktop {

// AT-SPI interfaces an object offers, as bits.
namespace atspiinterface {
inline constexpr std::uint32_t action = 1U << 0;
inline constexpr std::uint32_t component = 1U << 1;
inline constexpr std::uint32_t text = 1U << 2;
inline constexpr std::uint32_t editableText = 1U << 3;
inline constexpr std::uint32_t value = 1U << 4;
inline constexpr std::uint32_t application = 1U << 5;
inline constexpr std::uint32_t selection = 1U << 6;
inline constexpr std::uint32_t hyperlink = 1U << 7;
inline constexpr std::uint32_t table = 1U << 8;
std::uint32_t fromName(std::string_view name);
// An "as" of interface names (borrowed).
std::uint32_t fromNames(GVariant* names);
} // namespace atspiinterface

inline constexpr const char* atspiRootPath = "/org/a11y/atspi/accessible/root";

// One accessible object as read in bulk.
struct AtspiNode {
    std::string path;
    std::string parent;  // empty for the application itself
    std::uint32_t role = 0;
    std::string name;
    std::string description;
    AtspiStates states;
    std::uint32_t interfaces = 0;
    // -1 when the application does not say, as GTK's tables, which make
    // their cells only when asked for them.
    std::int32_t childCount = 0;
    std::vector<std::string> children;  // in the application's order, hidden ones included
    std::optional<Rect> extents;        // screen coordinates once the tree is placed
    // Offers extents that were left to be read when asked for
    // (AtspiDeferredExtents).
    bool extentsDeferred = false;
    // Not read for password text: what the field holds is never kept.
    std::optional<std::string> text;
    std::optional<double> value;
    std::vector<std::string> actions;  // AT-SPI names; the position is the action's index
    // The objects a nameless control says label it (AtspiControlLabels),
    // read with its details; nothing where they were not asked for.
    std::optional<std::vector<std::string>> labelledBy;
    std::optional<std::string> url;    // links: where they lead
    // How web content reads where its role says otherwise, e.g. a
    // paragraph's text as a static text (AtspiWebContent).
    std::optional<std::string> axRole;
    std::optional<std::string> roleDescription;

    bool offers(std::uint32_t interface) const { return (interfaces & interface) != 0; }
};

// Every object of one application at one moment.
struct AtspiAppTree {
    std::string bus;
    std::chrono::steady_clock::time_point takenAt;  // when the read began
    std::chrono::steady_clock::duration readTime{};  // how long it took
    std::unordered_map<std::string, AtspiNode> nodes;
    AtspiToolkit toolkit;
    // The X client window of each top-level window that was found on the
    // screen, by the window's path.
    std::unordered_map<std::string, unsigned long> windowNumbers;
    // The cells of large tables read by their position, by the table's
    // path, kept from one read to the next: LibreOffice makes a new object
    // for every cell it is asked for and keeps each one, so asking again
    // for the same cells would make it grow with every observation.
    struct KnownCell {
        std::string path;
        std::int32_t index = -1;  // in the table, to tell that it is still that cell
    };
    struct TableCells {
        std::map<std::pair<std::int64_t, std::int64_t>, KnownCell> byPosition;
        std::string corners[2];  // under the top left and bottom right corners
    };
    std::unordered_map<std::string, TableCells> tableCells;

    const AtspiNode* find(const std::string& path) const {
        const auto found = nodes.find(path);
        return found == nodes.end() ? nullptr : &found->second;
    }
};

// Reads an application's whole tree: one bulk GetItems for the structure,
// object-by-object reads only where it leaves objects out (transient table
// cells, the descendants of objects that manage them) or where the
// application has no bulk cache, and the extents, text, values and actions
// of every object on screen, all in one batch of concurrent calls (the
// extents of plain containers only when asked for, AtspiDeferredExtents).
// No object is asked for more children than an observation can show
// (core::BoundedChildReads): of a larger table only the cells on screen
// that hold something, or have the focus, are read.
struct AtspiTreeCache {
    // Objects read at most, so that a runaway tree cannot exhaust memory.
    static constexpr std::size_t maximumObjects = 20000;

    // Nothing when the application did not answer for itself within `bound`.
    // Actions are taken from `previous` (an earlier read of the same
    // application) where an object there has the same role and interfaces
    // and the toolkit keeps an object's actions for its life; elsewhere their
    // names are, where an object there has as many actions: names do not
    // change, and asking for each is a call of its own. An object read on
    // its own keeps its interfaces from there where the toolkit's paths name
    // one object for its life, and its role too where that object is a
    // widget's.
    static std::shared_ptr<AtspiAppTree> load(AtspiBus& bus, const std::string& busName,
                                              std::chrono::milliseconds bound,
                                              std::shared_ptr<const AtspiAppTree> previous = nullptr);
};

} // namespace quillonix::platform::linux_desktop
