#pragma once

#include "platform/Pasteboard.h"

#include <memory>

namespace quillonix {

namespace platform { class Platform; }
struct ElementRecord;
struct Snapshot;

// Keys and edits aimed at a password field select its text (select-all,
// shift with the arrows, an edit that types over a selection), and the
// application may hand the selection to the desktop's screen selection,
// where any client can paste it. While this lives, and a little after, the
// screen selection is kept as it was (platform::ScreenSelectionGuard).
class SecureFieldSelection {
public:
    // Guards only when `target` is a secure text field; without a target,
    // the snapshot's focused element is the one the keys go to.
    SecureFieldSelection(platform::Platform& platform, const Snapshot& snapshot, const ElementRecord* target);
    SecureFieldSelection(platform::Platform& platform, const Snapshot& snapshot);
    SecureFieldSelection(const SecureFieldSelection&) = delete;
    SecureFieldSelection& operator=(const SecureFieldSelection&) = delete;

    // Whether the keys go to a secure text field.
    bool secureField() const { return secureField_; }

private:
    bool secureField_ = false;
    std::unique_ptr<platform::ScreenSelectionGuard> guard_;
};

} // namespace quillonix
