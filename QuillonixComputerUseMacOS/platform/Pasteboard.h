#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform {

// NSPasteboardTypeString.
inline constexpr const char* pasteboardTypeString = "public.utf8-plain-text";

// One type of a pasteboard item with its bytes; `data` is missing when the
// type is listed but its data cannot be read.
struct PasteboardEntry {
    std::string type;
    std::optional<std::vector<std::uint8_t>> data;
    bool operator==(const PasteboardEntry&) const = default;
};

struct PasteboardItem {
    std::vector<PasteboardEntry> entries;  // in the item's type order
    bool operator==(const PasteboardItem&) const = default;
};

// The general pasteboard, shared with every application.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The items currently on it, in order (none is an empty list).
    virtual std::vector<PasteboardItem> items() = 0;
    // clearContents.
    virtual void clearContents() = 0;
    // setString:forType:; false when the pasteboard refused it.
    virtual bool setString(const std::string& text, const std::string& type) = 0;
    // writeObjects:, in order; false when the pasteboard refused them.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
};

} // namespace quillonix::platform
