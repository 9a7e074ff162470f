/*
 * Finds out whether keystrokes or an edit are aimed at a secure text field and, if so, holds a
 * screen selection guard for as long as the object lives.
 */
#include "actions/SecureFieldSelection.h"

#include "actions/ActionFrame.h"
#include "platform/Platform.h"
#include "snapshot/AXSnapshotReader.h"

namespace quillonix {

SecureFieldSelection::SecureFieldSelection(platform::Platform& platform, const Snapshot& snapshot,
                                           const ElementRecord* target) {
    if (target == nullptr) return;
    AXSnapshotReader reader(platform.accessibility());
    const std::string role = reader.stringAttribute(target->element, "AXRole").value_or("");
    secureField_ = reader.isSecureTextElement(target->element, role);
    if (!secureField_) return;
    guard_ = platform.pasteboard().guardScreenSelection(snapshot.app.pid);
}

// Without a focused record the pointer is null, so secureField_ stays false and no guard is taken.
SecureFieldSelection::SecureFieldSelection(platform::Platform& platform, const Snapshot& snapshot)
    : SecureFieldSelection(platform, snapshot, focusedRecord(snapshot)) {}

} // namespace quillonix
