#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionDragAssistantGeometry.h"
#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"
#include "host/PermissionKind.h"

#include <functional>
#include <memory>
#include <optional>

namespace quillonix {

// The toolkit side of the onboarding window and drag panel. The controllers
// own the rules and talk to the windows only through these, so the rules run
// without a window system. Every call is made on the main thread.

// The floating drag panel. Origins are in bottom-left screen coordinates.
class PermissionDragAssistantPanel {
public:
    virtual ~PermissionDragAssistantPanel() = default;
    virtual bool isVisible() const = 0;
    virtual void setOrigin(core::GeometryPoint origin) = 0;
    // Shows the panel and brings it in front, whichever application is active.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void close() = 0;
};

// The permission window with its content view.
class PermissionWindowView {
public:
    virtual ~PermissionWindowView() = default;
    virtual void show() = 0;
    // Closing only hides the window; it tells the runtime through the
    // `closed` callback it was made with.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    // The visible frame of the screen the window is on, bottom-left
    // coordinates; nothing when the window has no screen.
    virtual std::optional<core::GeometryRect> screenVisibleFrame() const = 0;
    // The status the content was last built from; nothing until the first check.
    virtual std::optional<core::PermissionStatusSnapshot> permissionStatus() const = 0;
    // Stores the status and rebuilds the whole content from it.
    virtual void build(core::PermissionStatusSnapshot status) = 0;
};

struct PermissionWindowCallbacks {
    std::function<void(PermissionKind)> allow;  // "Allow" on a card
    std::function<void()> done;                 // "Done"
    std::function<void()> closed;               // the window was closed, by us or the user
    std::function<void()> becameActive;         // the application came to the front
};

// Makes the windows; the toolkit's implementation or a test's.
class OnboardingUserInterface {
public:
    virtual ~OnboardingUserInterface() = default;
    virtual std::unique_ptr<PermissionWindowView> makePermissionWindow(PermissionWindowCallbacks callbacks) = 0;
    // `closeRequested` runs when the user presses the panel's close button.
    virtual std::unique_ptr<PermissionDragAssistantPanel> makeDragAssistantPanel(
        PermissionKind kind, std::function<void()> closeRequested) = 0;
};

} // namespace quillonix
