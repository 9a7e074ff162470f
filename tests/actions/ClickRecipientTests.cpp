/*
 * Checks which window, given as a process id and a window number, would receive a synthetic click.
 * The tests ask for the focused window, for the window under a point, and for the answer that
 * combines the two. Each case turns a Layout into a simulated desktop, wraps it in a platform that
 * counts window list reads, and compares the recipient. Two of the tests also compare the count,
 * because a window that exposes its number needs no list, while one that does not has to be
 * matched by its frame. Each case builds its own platform, so counts start at zero.
 */
#include "ForwardingPlatform.h"
#include "actions/SyntheticClickRecipients.h"

#include "platform/Platform.h"
#include "platform/WindowServer.h"
#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix {
namespace {

namespace simulated = platform::simulated;
using platform::makeRect;

constexpr int editorPid = 800;
constexpr int otherPid = 900;

// A simulated platform whose window list counts how often it is read: the
// fence's cost.
// The simulated platform comes first, so that it is made before the
// forwarding that refers to it.
struct OwnSimulatedPlatform {
    explicit OwnSimulatedPlatform(simulated::DesktopDescription description)
        : inner_(simulated::SimulatedDesktop::make(std::move(description)),
                 std::make_unique<simulated::SimulatedClock>()) {}
    simulated::SimulatedPlatform inner_;
};

// Bases are built in the order they are listed, so inner_ exists by the time ForwardingPlatform
// receives it; swapping the two would hand over an object not yet built. The class is its own
// window server, which is how code under test reaches the counter.
class CountingPlatform final : private OwnSimulatedPlatform,
                               public testdoubles::ForwardingPlatform,
                               public platform::WindowServer {
public:
    explicit CountingPlatform(simulated::DesktopDescription description)
        : OwnSimulatedPlatform(std::move(description)), ForwardingPlatform(inner_) {}

    platform::WindowServer& windowServer() override { return *this; }

    std::optional<nlohmann::json> copyWindowInfo(unsigned options, std::uint32_t relativeToWindow) override {
        // Counted before the call, so a read that returns nothing counts as well. The other window
        // server calls pass through uncounted.
        ++windowListReads;
        return inner_.windowServer().copyWindowInfo(options, relativeToWindow);
    }
    std::optional<platform::PixelImage> createWindowImage(std::uint32_t windowId, unsigned imageOptions) override {
        return inner_.windowServer().createWindowImage(windowId, imageOptions);
    }
    void getShareableContent(std::function<void(platform::ShareableContentOutcome)> completion) override {
        inner_.windowServer().getShareableContent(std::move(completion));
    }
    void captureWindowImage(std::uint32_t windowId, const platform::CaptureConfiguration& configuration,
                            std::function<void(platform::CaptureOutcome)> completion) override {
        inner_.windowServer().captureWindowImage(windowId, configuration, std::move(completion));
    }

    // Runs up over the platform's whole life and is not reset, so a test that evaluates twice
    // compares against the sum.
    int windowListReads = 0;
};

// The window has its number in the window list either way. `numbered` decides only whether its
// element reveals that number or the code has to match the bounds against the list.
simulated::WindowDescription window(std::string id, std::uint32_t number, platform::Rect bounds, bool numbered) {
    simulated::WindowDescription described;
    described.id = std::move(id);
    described.number = number;
    described.title = "Window " + std::to_string(number);
    described.bounds = bounds;
    described.exposesWindowNumber = numbered;
    described.element.role = "AXWindow";
    return described;
}

// Groups nested `depth` deep at (10, 10) in the window, none of which
// answers "AXWindow", so only the walk up the parents finds the window.
simulated::ElementDescription nestedGroups(int depth) {
    // Every group fails "AXWindow", since a single answer on the way up would end the walk early
    // and the depth would no longer matter.
    auto group = simulated::element("AXGroup").at(10, 10, 100, 100).failingAttribute(
        "AXWindow", platform::axstatus::attributeUnsupported);
    // A depth of 1 or less gives a single group. With depth 63 the innermost group has the window
    // as its 63rd parent.
    if (depth > 1) group.child(nestedGroups(depth - 1));
    return group;
}

// The defaults put Editor in front with an unnumbered front window, next to a numbered window of
// Other. A case names only the fields in which it differs.
struct Layout {
    bool numbered = false;            // the Editor's front window exposes its number
    bool duplicateBounds = false;     // a second Editor window has (almost) the same bounds
    // The application in front is the one whose window counts as focused, whichever process the
    // click targets.
    int frontmost = editorPid;
    bool otherNumbered = true;
    bool systemWideFocusedWindow = false;
    int nestingDepth = 1;
};

// Editor's front window 41 at (100, 100) and window 42 at (600, 100), with
// number; Other's window 51 at (100, 500).
simulated::DesktopDescription recipientDesktop(const Layout& layout) {
    auto front = window("e1", 41, makeRect(100, 100, 400, 300), layout.numbered);
    front.element.child(nestedGroups(layout.nestingDepth));
    // Always numbered, so a point in this window is resolved without the list in every layout.
    auto right = window("e2", 42, makeRect(600, 100, 400, 300), true);
    simulated::ApplicationDescription editor;
    editor.name = "Editor";
    editor.pid = editorPid;
    editor.windows = {front, right};
    // Off by one in x, y and width from window 41, yet still close enough to count as the same
    // frame. Two candidates then fit, and the expected answer is no recipient instead of a guess.
    if (layout.duplicateBounds) editor.windows.push_back(window("e3", 43, makeRect(101, 99, 401, 300), false));
    simulated::ApplicationDescription other;
    other.name = "Other";
    other.pid = otherPid;
    other.windows = {window("o1", 51, makeRect(100, 500, 300, 300), layout.otherNumbered)};

    simulated::DesktopDescription desktop;
    desktop.screens.push_back(
        simulated::ScreenDescription{makeRect(0, 0, 1920, 1080), makeRect(0, 0, 1920, 1080), 2.0, 1});
    desktop.applications = {editor, other};
    desktop.frontmostPid = layout.frontmost;
    desktop.systemWide.answersFocusedWindow = layout.systemWideFocusedWindow;
    return desktop;
}

// Makes new candidates for each call, limited to the target's process. They read the window list
// only when a match by frame is needed, which is why numbered windows cost no reads.
std::optional<SyntheticClickRecipient> focused(CountingPlatform& platform, int targetPid) {
    OnDemandWindowCandidates candidates(platform.windowServer(), targetPid);
    return focusedSyntheticClickRecipient(platform, targetPid, candidates);
}

TEST(ClickRecipient, TheFocusedWindow) {
    struct Case {
        std::string name;
        Layout layout;
        int target;
        std::optional<SyntheticClickRecipient> recipient;
        int windowListReads;
    };
    // A numbered window is answered even when it belongs to another application than the target.
    // An unnumbered one can be matched only among the target's own windows, so for another
    // application the answer is empty without reading the list.
    const std::vector<Case> cases = {
        {"numbered", Layout{.numbered = true}, editorPid, SyntheticClickRecipient{editorPid, 41}, 0},
        {"numbered, read from the system-wide element",
         Layout{.numbered = true, .systemWideFocusedWindow = true}, otherPid, SyntheticClickRecipient{editorPid, 41},
         0},
        {"unnumbered, one window with its frame", Layout{}, editorPid, SyntheticClickRecipient{editorPid, 41}, 1},
        {"unnumbered, two windows with its frame", Layout{.duplicateBounds = true}, editorPid, std::nullopt, 1},
        {"unnumbered, of another application", Layout{.frontmost = otherPid, .otherNumbered = false}, editorPid,
         std::nullopt, 0},
        {"numbered, of another application", Layout{.frontmost = otherPid}, editorPid,
         SyntheticClickRecipient{otherPid, 51}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPlatform platform(recipientDesktop(c.layout));

        EXPECT_EQ(focused(platform, c.target), c.recipient);
        EXPECT_EQ(platform.windowListReads, c.windowListReads);
    }

    // Window 41 is numbered here and would be found, so the empty answer comes from the failed
    // focused application request alone.
    auto failing = recipientDesktop(Layout{.numbered = true});
    failing.systemWide.focusedApplicationStatus = platform::axstatus::cannotComplete;
    CountingPlatform platform(failing);
    EXPECT_EQ(focused(platform, editorPid), std::nullopt);
}

TEST(ClickRecipient, TheWindowUnderThePoint) {
    struct Case {
        std::string name;
        Layout layout;
        // In screen coordinates. For example, (700, 200) lies in window 42, which spans 600 to
        // 1000 across and 100 to 400 down, and (150, 150) lies in both window 41 and its nested
        // groups, which start at (110, 110).
        platform::Point point;
        std::optional<SyntheticClickRecipient> recipient;
    };
    const std::vector<Case> cases = {
        {"numbered window", Layout{}, {700, 200}, SyntheticClickRecipient{editorPid, 42}},
        {"unnumbered window, matched by its frame", Layout{}, {150, 150}, SyntheticClickRecipient{editorPid, 41}},
        {"unnumbered window of another application", Layout{.otherNumbered = false}, {150, 550}, std::nullopt},
        {"nothing under the point", Layout{}, {1500, 900}, std::nullopt},
        // The window is found within 64 steps up from the element, or not at all.
        {"63 groups deep", Layout{.numbered = true, .nestingDepth = 63}, {150, 150},
         SyntheticClickRecipient{editorPid, 41}},
        {"64 groups deep", Layout{.numbered = true, .nestingDepth = 64}, {150, 150}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPlatform platform(recipientDesktop(c.layout));
        // The candidates are Editor's even when the point hits Other, so Other's unnumbered window
        // finds no match.
        OnDemandWindowCandidates candidates(platform.windowServer(), editorPid);

        EXPECT_EQ(hitTestSyntheticClickRecipient(platform, c.point, editorPid, candidates), c.recipient);
    }
}

TEST(ClickRecipient, TheCurrentRecipientListsTheWindowsAtMostOncePerEvaluation) {
    struct Case {
        std::string name;
        Layout layout;
        platform::Point point;
        std::optional<SyntheticClickRecipient> recipient;
        int windowListReads;
    };
    // The first case needs a frame match for both the focused window and the one under the point,
    // yet allows one read, so both steps must share their candidates. In the second the window
    // under the point wins over the focused one. In the third the other application's focus wins,
    // although the point lies in window 41.
    const std::vector<Case> cases = {
        {"target focused and under the point, both unnumbered", Layout{}, {150, 150},
         SyntheticClickRecipient{editorPid, 41}, 1},
        {"target focused, another of its windows under the point", Layout{.numbered = true}, {700, 200},
         SyntheticClickRecipient{editorPid, 42}, 0},
        {"another application focused", Layout{.frontmost = otherPid}, {150, 150},
         SyntheticClickRecipient{otherPid, 51}, 0},
        {"no focused window and the target not in front", Layout{.frontmost = otherPid, .otherNumbered = false},
         {150, 150}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPlatform platform(recipientDesktop(c.layout));
        Snapshot snapshot;
        snapshot.app.pid = editorPid;
        // The snapshot's window does not fix the answer: the second case expects 42 with this same
        // 41.
        snapshot.windowId = 41;

        EXPECT_EQ(currentSyntheticClickRecipient(platform, snapshot, c.point), c.recipient);
        EXPECT_EQ(platform.windowListReads, c.windowListReads);
        // A new evaluation lists the windows again.
        currentSyntheticClickRecipient(platform, snapshot, c.point);
        // A list kept from the first evaluation would leave the count at 1 where 2 is expected;
        // cases that need no list stay at 0.
        EXPECT_EQ(platform.windowListReads, 2 * c.windowListReads);
    }
}

} // namespace
} // namespace quillonix
