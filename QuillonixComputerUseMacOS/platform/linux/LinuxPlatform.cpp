#include "platform/linux/LinuxPlatform.h"

#include "platform/PosixProcesses.h"
#include "platform/SystemClock.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/AtspiAccessibilitySwitch.h"
#include "platform/linux/atspi/WebPageWheelEvents.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/atspi/AtspiActivity.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11ScreenCapturePermission.h"
#include "platform/linux/x11/X11Screens.h"
#include "platform/linux/x11/X11WindowServer.h"
#include "platform/linux/x11/X11Workspace.h"
#include "platform/linux/x11/XTestEvents.h"

#include <X11/Xlib.h>

#include <mutex>

namespace quillonix::platform::linux_desktop {
namespace {

// Synthetic input changes what applications show: accessibility must read
// their real state afterwards, not the copy it took before the input.
class InputThatRefreshesAccessibility final : public Events {
public:
    InputThatRefreshesAccessibility(std::unique_ptr<Events> input, AtspiAccessibility& accessibility)
        : input_(std::move(input)), accessibility_(accessibility) {}

    std::optional<EventSource> createSource(int state) override { return input_->createSource(state); }
    std::optional<Event> createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                          Point location, int button) override {
        return input_->createMouseEvent(source, type, location, button);
    }
    std::optional<Event> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                             bool keyDown) override {
        return input_->createKeyboardEvent(source, keyCode, keyDown);
    }
    std::optional<Event> createScrollWheelEvent(const std::optional<EventSource>& source, int units, int wheelCount,
                                                std::int32_t wheel1, std::int32_t wheel2,
                                                std::int32_t wheel3) override {
        return input_->createScrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
    }
    void post(int tap, const Event& event) override {
        input_->post(tap, event);
        accessibility_.invalidate();
    }
    void postToPid(int pid, const Event& event) override {
        input_->postToPid(pid, event);
        accessibility_.invalidate();
    }
    void releaseHeld() override { input_->releaseHeld(); }

private:
    std::unique_ptr<Events> input_;
    AtspiAccessibility& accessibility_;
};

} // namespace

struct LinuxPlatform::Parts {
    // First in, last out: a platform that fails to connect halfway still
    // puts the switch back.
    std::unique_ptr<AccessibilitySwitchHold> accessibilitySwitch;
    std::string displayName;
    // Each part that may block or serve on its own keeps its own connection,
    // so a slow capture never holds up input or the clipboard.
    std::shared_ptr<X11Connection> windows;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<AtspiActivity> activity;
    std::unique_ptr<Events> events;
    std::unique_ptr<X11WindowServer> windowServer;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<X11Screens> screens;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11ScreenCapturePermission> screenCapture;
    PosixProcesses processes;
    SystemClock clock;
};

std::variant<std::unique_ptr<LinuxPlatform>, std::string> LinuxPlatform::connect(const std::string& displayName) {
    // Several parts talk to the server from their own threads; Xlib must
    // know before the first connection opens.
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] { XInitThreads(); });

    auto parts = std::make_unique<Parts>();
    // The window and accessibility parts read the root's window lists and
    // active window several times an observation; their connections keep
    // those until the server says they changed.
    const auto keepingRootProperties = [](std::shared_ptr<X11Connection> connection) {
        if (connection) {
            auto lock = connection->lock();
            connection->keepRootProperties();
        }
        return connection;
    };
    parts->windows = keepingRootProperties(X11Connection::open(displayName));
    if (!parts->windows) return "the X display '" + displayName + "' cannot be opened";
    parts->displayName = DisplayString(parts->windows->display());
    // Browsers and Electron applications started from now on expose their
    // trees only when the switch is on; whether it took is seen later, in
    // the trees themselves.
    parts->accessibilitySwitch = std::make_unique<AccessibilitySwitchHold>();
    parts->accessibility = AtspiAccessibility::connect(keepingRootProperties(X11Connection::open(displayName)));
    if (!parts->accessibility) return "no accessibility bus answers on the X display " + parts->displayName;
    // Without it, observations after actions are taken at once. A bus that
    // comes back after going away is found the same way.
    parts->activity = AtspiActivity::listen(
        [windows = parts->windows] { return AtspiBus::discoverAddress(windows.get(), false); });
    if (AtspiActivity* activity = parts->activity.get()) {
        parts->accessibility->heedNotices([activity](int pid) { return activity->lastNotice(pid); });
    }
    auto inputConnection = X11Connection::open(displayName);
    if (!inputConnection) return "the X display " + parts->displayName + " refused a connection for input";
    auto keyboard = std::make_unique<XTestEvents>(std::move(inputConnection));
    // Straight to the display: the wrappers call back into accessibility,
    // which is busy with the edit that types.
    parts->accessibility->typeWith(*keyboard);
    parts->events = std::make_unique<InputThatRefreshesAccessibility>(
        std::make_unique<WebPageWheelEvents>(std::move(keyboard), *parts->accessibility), *parts->accessibility);
    parts->windowServer = std::make_unique<X11WindowServer>(parts->windows);
    parts->workspace = std::make_unique<X11Workspace>(parts->windows);
    parts->screens = std::make_unique<X11Screens>(parts->windows);
    parts->pasteboard = std::make_unique<X11Pasteboard>(parts->displayName);
    parts->screenCapture = std::make_unique<X11ScreenCapturePermission>(parts->windows);
    return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(parts)));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
LinuxPlatform::~LinuxPlatform() {
    leaveSettingsAsFound();
}

Accessibility& LinuxPlatform::accessibility() { return *parts_->accessibility; }
Events& LinuxPlatform::events() { return *parts_->events; }
WindowServer& LinuxPlatform::windowServer() { return *parts_->windowServer; }
Workspace& LinuxPlatform::workspace() { return *parts_->workspace; }
Screens& LinuxPlatform::screens() { return *parts_->screens; }
Pasteboard& LinuxPlatform::pasteboard() { return *parts_->pasteboard; }
ScreenCapturePermission& LinuxPlatform::screenCapturePermission() { return *parts_->screenCapture; }
Processes& LinuxPlatform::processes() { return parts_->processes; }
Clock& LinuxPlatform::clock() { return parts_->clock; }
ApplicationActivity* LinuxPlatform::applicationActivity() { return parts_->activity.get(); }
const std::string& LinuxPlatform::displayName() const { return parts_->displayName; }

void LinuxPlatform::leaveSettingsAsFound() {
    // Keys and buttons an agent held down (keyDown, mouseDown) go up with it.
    if (parts_->events) parts_->events->releaseHeld();
    if (parts_->accessibilitySwitch) parts_->accessibilitySwitch->release();
}

} // namespace quillonix::platform::linux_desktop
