#pragma once

#include "platform/Accessibility.h"
#include "platform/Events.h"
#include "platform/Pasteboard.h"
#include "platform/Processes.h"
#include "platform/ScreenCapturePermission.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/CompletionQueue.h"
#include "platform/simulated/DesktopDescription.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace quillonix::platform::simulated {

// The accessibility calls that are counted per element and attribute.
enum class AXCall {
    copyAttributeValue,
    copyAttributeNames,
    copyActionNames,
    isAttributeSettable,
    setAttributeValue,
    performAction,
    getPid,
};

// One line of the event log: an event as created (with its creation
// ordinal), a creation that failed, or an event as posted.
struct EventLogEntry {
    enum class Stage { created, creationFailed, posted };
    Stage stage = Stage::created;
    Event event;
    std::optional<int> pid;  // posted to this process; absent: the system tap
    bool operator==(const EventLogEntry&) const = default;
};

// A deterministic, in-memory desktop: applications, windows, accessibility
// trees, input, screens, pasteboard and permissions, all behind the platform
// interfaces. It behaves like a desktop (pressing runs declared effects,
// typing edits the focused field, clicks hit-test) and records what it was
// asked, so tests can count calls and read the exact event sequence.
//
// Thread-safe: one lock guards the whole model. Capture-engine completions
// run on the desktop's own completion thread, never under that lock.
class SimulatedDesktop final : public Accessibility,
                               public Events,
                               public WindowServer,
                               public Workspace,
                               public Screens,
                               public Pasteboard,
                               public ScreenCapturePermission,
                               public Processes {
public:
    // Resolves the description's ids; nothing but a problem text when an id
    // is unknown or given twice. `fallbackProcesses` runs every executable
    // the desktop does not play itself (it plays "/usr/bin/open").
    static std::variant<std::shared_ptr<SimulatedDesktop>, std::string>
    create(DesktopDescription description, std::unique_ptr<Processes> fallbackProcesses = nullptr);
    // For tests: as create, throwing std::invalid_argument with the problem.
    static std::shared_ptr<SimulatedDesktop> make(DesktopDescription description,
                                                  std::unique_ptr<Processes> fallbackProcesses = nullptr);

    ~SimulatedDesktop() override;
    SimulatedDesktop(const SimulatedDesktop&) = delete;
    SimulatedDesktop& operator=(const SimulatedDesktop&) = delete;

    const std::string& name() const { return name_; }

    // Accessibility.
    bool isProcessTrusted() override;
    AXElement createApplication(int pid) override;
    AXElement createSystemWide() override;
    AXResult<AttributeValue> copyAttributeValue(const AXElement& element, const std::string& attribute) override;
    AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) override;
    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, const std::string& attribute) override;
    AXStatus setAttributeValue(const AXElement& element, const std::string& attribute,
                               const AttributeValue& value) override;
    AXStatus performAction(const AXElement& element, const std::string& action) override;
    AXResult<AXElement> copyElementAtPosition(const AXElement& systemWide, float x, float y) override;
    AXResult<int> getPid(const AXElement& element) override;

    // Events.
    std::optional<EventSource> createSource(int state) override;
    std::optional<Event> createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                          Point location, int button) override;
    std::optional<Event> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                             bool keyDown) override;
    std::optional<Event> createScrollWheelEvent(const std::optional<EventSource>& source, int units, int wheelCount,
                                                std::int32_t wheel1, std::int32_t wheel2,
                                                std::int32_t wheel3) override;
    void post(int tap, const Event& event) override;
    void postToPid(int pid, const Event& event) override;

    // WindowServer.
    std::optional<nlohmann::json> copyWindowInfo(unsigned options, std::uint32_t relativeToWindow) override;
    std::optional<PixelImage> createWindowImage(std::uint32_t windowId, unsigned imageOptions) override;
    std::optional<PixelImage> createScreenImage(const Rect& area) override;
    void getShareableContent(std::function<void(ShareableContentOutcome)> completion) override;
    void captureWindowImage(std::uint32_t windowId, const CaptureConfiguration& configuration,
                            std::function<void(CaptureOutcome)> completion) override;

    // Workspace.
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> runningApplication(int pid) override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool unhide(int pid) override;
    bool activate(int pid, unsigned options) override;
    bool isProcessAlive(int pid) override;
    bool openURL(const std::string& url) override;
    // The launcher lists the regular applications under their bundle id (or
    // name); web and file addresses open in the first that is a browser by
    // its name. A launch brings a quit application back, opens its first
    // closed window if it has one, and brings it forward; a URI it is
    // handed is recorded as opened.
    std::vector<LaunchableApplication> launchableApplications() override;
    std::optional<LaunchableApplication> defaultHandler(const std::string& uri) override;
    LaunchOutcome launch(const std::string& id, const std::optional<std::string>& uri) override;

    // Screens.
    std::vector<ScreenInfo> screens() override;
    std::optional<ScreenInfo> mainScreen() override;
    Rect displayBounds(std::uint32_t displayNumber) override;

    // Pasteboard.
    std::vector<PasteboardItem> items() override;
    void clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    std::optional<bool> waitForReadBy(int pid, std::chrono::milliseconds timeout) override;

    // ScreenCapturePermission.
    bool preflight() override;
    bool request() override;

    // Processes.
    std::optional<ProcessResult> run(const std::string& executable, const std::vector<std::string>& arguments) override;

    // What tests read. None of these counts as an accessibility call.
    std::optional<AXElement> element(const std::string& id);
    std::optional<AXElement> windowElement(std::uint32_t windowNumber);
    // The current value of an element's attribute as a reader would see it
    // (explicit or derived), or nothing.
    std::optional<AttributeValue> peekAttribute(const std::string& elementId, const std::string& attribute);
    std::optional<std::string> peekText(const std::string& elementId, const std::string& attribute = "AXValue");
    std::size_t callCount(const AXElement& element, AXCall call, const std::string& attribute = {});
    std::size_t callCount(AXCall call);  // all elements, all attributes
    std::size_t totalCallCount();
    void resetCallCounts();
    std::vector<EventLogEntry> eventLog();
    std::vector<EventLogEntry> postedEvents();
    void clearEventLog();
    // Windows on screen, front to back.
    std::vector<std::uint32_t> windowOrder();
    std::optional<int> frontmostPid();
    std::optional<std::string> focusedElementId(int pid);
    std::optional<std::string> focusedWindowId(int pid);
    bool isWindowOpen(const std::string& windowId);
    std::optional<Rect> windowBounds(const std::string& windowId);
    std::vector<std::vector<std::string>> processRuns();  // executable then arguments
    std::vector<std::string> openedURLs();
    int accessibilityProbeCount();
    int screenCaptureProbeCount();
    int screenCaptureRequestCount();
    std::vector<std::pair<std::uint32_t, CaptureConfiguration>> captureRequests();

    // Changes a test makes between requests.
    void setFrontmost(int pid);
    void setHidden(int pid, bool hidden);
    void setAlive(int pid, bool alive);
    void setTerminated(int pid, bool terminated);

    struct Model;  // the live state, private to the implementation

private:
    SimulatedDesktop(std::unique_ptr<Model> model, std::string name, std::unique_ptr<Processes> fallbackProcesses);

    std::mutex mutex_;
    std::unique_ptr<Model> model_;
    std::string name_;
    std::unique_ptr<Processes> fallbackProcesses_;
    CompletionQueue completions_;
};

} // namespace quillonix::platform::simulated
