#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

// Made before keys or an edit reach a password field, whose selection the
// application may hand to the screen selection (X11's PRIMARY, which any
// client pastes with a middle click): from then until a little after it has
// gone, the screen selection is put back to what it held as this began, or
// left empty when it held nothing, whenever that application takes it.
class ScreenSelectionGuard {
public:
    virtual ~ScreenSelectionGuard() = default;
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
    // setString: as plain text for one process alone, for a password going
    // into a secure field: no other client, a clipboard manager's history
    // included, is given it.
    virtual bool setStringFor(const std::string& text, int pid) { return setString(text, pasteboardTypeString); }
    // writeObjects:, in order; false when the pasteboard refused them.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;

    // After `setString`: waits up to `timeout` until the process `pid` has
    // read what was put there; true once it has, false when it has not, and
    // nothing when this pasteboard cannot tell who reads it.
    virtual std::optional<bool> waitForReadBy(int pid, std::chrono::milliseconds timeout) { return std::nullopt; }
    // Called right after the user's contents were put back: what this
    // process holds on the pasteboard for the user goes at once to a holder
    // outside it, so that no ending of ours, a crash included, takes it.
    virtual void keepContentsOutsideProcess() {}
    // Called once as the agent ends, for whatever could not be handed on
    // when it was put back.
    virtual void keepContentsAfterExit() { keepContentsOutsideProcess(); }

    // Nothing where no screen selection exists; `pid` is the application
    // the keys go to.
    virtual std::unique_ptr<ScreenSelectionGuard> guardScreenSelection(int pid) { return nullptr; }
};

} // namespace quillonix::platform
