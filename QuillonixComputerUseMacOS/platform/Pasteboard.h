#pragma once

#include <chrono>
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

    // After `setString`: waits up to `timeout` until the process `pid` has
    // read what was put there; true once it has, false when it has not, and
    // nothing when this pasteboard cannot tell who reads it.
    virtual std::optional<bool> waitForReadBy(int pid, std::chrono::milliseconds timeout) { return std::nullopt; }
    // Called once as the agent ends: what this process still holds on the
    // pasteboard for the user must stay there after it has gone.
    virtual void keepContentsAfterExit() {}
};

} // namespace quillonix::platform
