// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "TestDisplayClient.h"
#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/XTestEvents.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::TestDisplayClient;
using testing::ThrowawayDesktop;
using testing::waitUntil;

// Key codes 55 and 56 are the left command and shift keys here. The last fixture test expects 55
// to hold down XK_Control_L on the X server, so command+A in a step reaches the toolkit as
// Control+A.
constexpr std::uint16_t commandKey = 55;
constexpr std::uint16_t shiftKey = 56;

// Gives 0 for any other key code. Such a code listed among a step's modifiers would still be
// pressed and released, but no event would carry a flag for it.
std::uint64_t flagOf(std::uint16_t modifierKey) {
    switch (modifierKey) {
    case 55:
        return eventflags::command;
    case 56:
        return eventflags::shift;
    case 58:
        return eventflags::option;
    case 59:
        return eventflags::control;
    }
    return 0;
}

// One thing the user does: types text (one press and release per UTF-16
// unit, on key code 0, as the typing logic posts it), or presses a key with
// modifiers (modifier presses first, each event carrying the flags held).
struct Step {
    // When this is not empty it decides the step, and perform ignores the key and modifiers.
    std::u16string text;
    // Zero is a real key as well as the default: with shift it types "A" in the rows below. That
    // is why perform tests the text, not the key, to tell the two kinds of step apart.
    std::uint16_t key = 0;
    std::vector<std::uint16_t> modifiers;
};

// The string must not be empty, or perform would take the step for a press of key 0.
Step text(std::u16string units) { return Step{std::move(units), 0, {}}; }
Step key(std::uint16_t code, std::vector<std::uint16_t> modifiers = {}) { return Step{u"", code, std::move(modifiers)}; }

// The ASSERT macros return only from the function or lambda they stand in. A failure here marks
// the test as failed, but the caller goes on to its next step.
void perform(Events& events, const Step& step) {
    if (!step.text.empty()) {
        // A character outside the basic plane is two units, so the emoji U+1F600 goes out as a
        // press and release of D83D, then a press and release of DE00. The code under test has to
        // join the halves.
        for (const char16_t unit : step.text) {
            for (const bool down : {true, false}) {
                auto event = events.createKeyboardEvent(std::nullopt, 0, down);
                ASSERT_TRUE(event);
                setUnicodeUnit(*event, unit);
                events.post(hidEventTap, *event);
            }
        }
        return;
    }
    std::uint64_t flags = 0;
    // Captures flags by reference, so each event carries the value at the moment of the call and
    // not the one from when the lambda was made.
    const auto postKey = [&](std::uint16_t code, bool down) {
        auto event = events.createKeyboardEvent(std::nullopt, code, down);
        ASSERT_TRUE(event);
        setFlags(*event, flags);
        events.post(hidEventTap, *event);
    };
    for (const std::uint16_t modifier : step.modifiers) {
        // The flag is set before the modifier's press and cleared before its release. For key(0,
        // {commandKey}) the events are 55 down with command, 0 down with command, 0 up with
        // command, then 55 up with no flags.
        flags |= flagOf(modifier);
        postKey(modifier, true);
    }
    postKey(step.key, true);
    postKey(step.key, false);
    // Modifiers come up in the reverse order of their presses, so the one pressed first is held
    // longest.
    for (auto modifier = step.modifiers.rbegin(); modifier != step.modifiers.rend(); ++modifier) {
        flags &= ~flagOf(*modifier);
        postKey(*modifier, false);
    }
}

// A file that does not exist yet reads as an empty string, which lets lineFrom poll before there
// is any output.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each test gets a desktop of its own. Events go in through events_ and their effects are read
// back over the separate connection in client_, so what a test sees has passed through the X
// server.
class XTestEventsTest : public ::testing::Test {
protected:
    // The desktop comes first because the other two connect to its display. If an assertion fails
    // here, GoogleTest skips the test body but still runs TearDown, which therefore copes with
    // members that were never set.
    void SetUp() override {
        desktop_ = std::make_unique<ThrowawayDesktop>();
        ASSERT_FALSE(desktop_->display().empty()) << desktop_->failure();
        events_ = std::make_unique<XTestEvents>(X11Connection::open(desktop_->display()));
        client_ = std::make_unique<TestDisplayClient>(desktop_->display());
        ASSERT_TRUE(client_->display);
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal. The result points into this local array and is copied into
        // directory_ before it goes away.
        char pattern[] = "/tmp/quillonix-xinput.XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_TRUE(made);
        directory_ = made;
    }

    // Both connections close before the desktop that serves them is taken down. Removing the
    // directory reports through an error code, so a leftover problem there cannot throw out of
    // TearDown.
    void TearDown() override {
        events_.reset();
        client_.reset();
        desktop_.reset();
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }

    // Starts zenity with these arguments and its output in `output`, and
    // waits for its window to be active and ready for keys.
    std::optional<Window> startZenity(const std::string& title, const std::string& arguments,
                                      const std::string& output) {
        // The exec makes zenity take over the shell's process instead of running as its child.
        // Title and output sit inside single quotes and so must not contain one; the arguments are
        // left bare for the shell to split and unquote.
        const int pid = desktop_->launch(
            {"sh", "-c", "exec zenity --title '" + title + "' " + arguments + " > '" + output + "'"});
        if (pid <= 0) return std::nullopt;
        // The window is found by its title, so a test that opens several dialogs needs a different
        // title for each.
        auto window = client_->waitForActiveWindow(title, 20s);
        // The toolkit gives its entry the focus just after the window gets it.
        std::this_thread::sleep_for(300ms);
        return window;
    }

    // zenity's output once it has written a whole line.
    std::string lineFrom(const std::string& output) {
        // The result of the wait is not checked. After a timeout the caller gets whatever has been
        // written so far, and its comparison then fails showing that text.
        waitUntil([&] { return contents(output).find('\n') != std::string::npos; }, 10s);
        return contents(output);
    }

    std::unique_ptr<ThrowawayDesktop> desktop_;
    std::unique_ptr<XTestEvents> events_;
    std::unique_ptr<TestDisplayClient> client_;
    // Stays empty until mkdtemp has succeeded, which is how TearDown knows whether there is
    // anything to remove.
    std::string directory_;
};

TEST_F(XTestEventsTest, KeysAndTextArriveInARealEntry) {
    struct Row {
        std::string name;
        std::vector<Step> steps;
        std::string expected;
    };
    // The editing row runs like this: "abcd" loses its d to backspace, left and forward delete
    // take the c, home and X give "Xab", and end followed by shift+0, minus and space gives "XabA-
    // ".
    const std::vector<Row> rows = {
        {"accents, emoji and spaces", {text(u"héllo 😀 wörld")}, "héllo 😀 wörld"},
        {"command+A selects all, typing replaces it", {text(u"old text"), key(0, {commandKey}), text(u"new")}, "new"},
        {"editing and moving keys",
         {text(u"abcd"),
          key(51),   // delete: BackSpace
          key(123),  // left
          key(117),  // forward delete
          key(115),  // home
          text(u"X"),
          key(119),  // end
          key(0, {shiftKey}),
          key(27),   // minus
          key(49)},  // space
         "XabA- "},
        {"unmatched surrogates type nothing", {text(u"a\xD83D" u"b\xDE00" u"c")}, "abc"},
        {"shifted characters and a CJK one", {text(u"A~{\"? 漢")}, "A~{\"? 漢"},
        // More characters the keyboard lacks than it has spare key codes.
        {"many characters off the keyboard",
         {text(u"天地玄黃宇宙洪荒日月盈昃辰宿列張寒來暑往秋收冬藏閏餘成歲律呂調陽雲騰致雨露結為霜金生麗水玉出崑岡")},
         "天地玄黃宇宙洪荒日月盈昃辰宿列張寒來暑往秋收冬藏閏餘成歲律呂調陽雲騰致雨露結為霜金生麗水玉出崑岡"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The number makes title and output file unique to the row, so neither the window search
        // nor lineFrom can pick up an earlier dialog.
        const std::string title = "Entry " + std::to_string(++index);
        const std::string output = directory_ + "/entry-" + std::to_string(index);
        ASSERT_TRUE(startZenity(title, "--entry --text Name", output));
        for (const Step& step : row.steps) perform(*events_, step);
        // Return accepts the dialog, and only then does zenity print the entry's text for lineFrom
        // to read.
        perform(*events_, key(36));  // return
        EXPECT_EQ(lineFrom(output), row.expected + "\n");
    }
}

TEST_F(XTestEventsTest, DoubleClickSelectsAWordAndAClickPressesAButton) {
    const std::string output = directory_ + "/clicked";
    const auto window = startZenity("Clicks", "--entry --text Name --entry-text 'alpha beta'", output);
    ASSERT_TRUE(window);
    // Click positions below are offsets from this origin, while the posted events need desktop
    // coordinates.
    const auto [x, y] = client_->origin(*window);
    // Paced as the click logic paces it: a move, then 50 ms between events.
    const auto click = [&, x = x, y = y](double atX, double atY, int count) {
        const Point point{x + atX, y + atY};
        const auto post = [&](MouseEventType type, int press) {
            auto event = events_->createMouseEvent(std::nullopt, type, point, 0);
            ASSERT_TRUE(event);
            // The click state counts up with each pair: a double click posts down 1, up 1, down 2,
            // up 2. The leading move passes 0 and so leaves the field alone.
            if (press > 0) setIntegerValueField(*event, mouseEventClickStateField, press);
            events_->post(hidEventTap, *event);
            std::this_thread::sleep_for(50ms);
        };
        post(MouseEventType::mouseMoved, 0);
        for (int press = 1; press <= count; ++press) {
            post(MouseEventType::leftMouseDown, press);
            post(MouseEventType::leftMouseUp, press);
        }
        // Gives the dialog time to act on the click, so the text typed next meets the finished
        // selection.
        std::this_thread::sleep_for(200ms);
    };
    // The dialog lays out the entry across its middle and OK at the
    // bottom right; "beta" is the entry text's second half.
    click(85, 50, 2);
    // Typing replaces the selected word, turning "alpha beta" into "alpha gamma". Had the double
    // click only placed the caret, "beta" would still be in the output.
    perform(*events_, text(u"gamma"));
    // No Return is sent in this test, so output can appear only if this click presses OK.
    click(145, 96, 1);
    EXPECT_EQ(lineFrom(output), "alpha gamma\n");
}

// What a window of its own saw of the pointer, one line per event: button
// presses and releases, and motion while a button is held, with the window
// coordinates and the modifiers down. The server merges queued motion, so
// a run of motion shows as its last position.
std::vector<std::string> pointerEvents(Display* display) {
    std::vector<std::string> lines;
    const auto modifiers = [](unsigned state) {
        std::string text;
        if (state & ControlMask) text += " Control";
        if (state & ShiftMask) text += " Shift";
        if (state & Mod1Mask) text += " Alt";
        return text;
    };
    // Quiet for 300 ms: the server has delivered everything posted.
    for (auto quietSince = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quietSince < 300ms;) {
        // The round trip brings in events the server has already sent. False keeps them in the
        // queue instead of discarding them.
        XSync(display, False);
        if (!XPending(display)) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        quietSince = std::chrono::steady_clock::now();
        if (event.type == ButtonPress || event.type == ButtonRelease) {
            const XButtonEvent& button = event.xbutton;
            // X reports the state from just before a button event, and the text names only
            // modifiers, so a held button never shows up in these lines.
            lines.push_back(std::string(event.type == ButtonPress ? "press " : "release ") +
                            std::to_string(button.button) + " at " + std::to_string(button.x) + "," +
                            std::to_string(button.y) + modifiers(button.state));
        } else if (event.type == MotionNotify && (event.xmotion.state & Button1Mask)) {
            // The server may or may not merge motion, so consecutive drags are folded here too.
            // Drags to 40,50 and then 80,91 leave only "drag at 80,91" either way.
            if (!lines.empty() && lines.back().rfind("drag", 0) == 0) lines.pop_back();
            lines.push_back("drag at " + std::to_string(event.xmotion.x) + "," + std::to_string(event.xmotion.y) +
                            modifiers(event.xmotion.state));
        }
    }
    return lines;
}

TEST_F(XTestEventsTest, PointerButtonsWheelAndModifiersReachTheWindowUnderThePointer) {
    const Window window = XCreateSimpleWindow(client_->display, DefaultRootWindow(client_->display), 200, 200, 400,
                                              300, 0, 0, 0xFFFFFF);
    XStoreName(client_->display, window, "Pointer");
    XChangeProperty(client_->display, window, client_->atom("_NET_WM_NAME"), client_->atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>("Pointer"), 7);
    // Events are selected before the window is mapped, so none are missed once it appears.
    XSelectInput(client_->display, window, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(client_->display, window);
    XSync(client_->display, False);
    ASSERT_TRUE(client_->waitForActiveWindow("Pointer", 10s));
    // Throws away whatever the pointer did while the window was opening, so the first row starts
    // from an empty queue.
    pointerEvents(client_->display);
    // Asked for only once the window is active, since a window manager may place it somewhere
    // other than the requested 200,200.
    const auto [originX, originY] = client_->origin(window);
    const auto at = [&, originX = originX, originY = originY](double x, double y) {
        return Point{originX + x, originY + y};
    };
    const auto mouse = [&](MouseEventType type, Point location, std::uint64_t flags) {
        auto event = events_->createMouseEvent(events_->createSource(eventSourceStateCombinedSession), type, location,
                                               0);
        EXPECT_TRUE(event);
        setFlags(*event, flags);
        return *event;
    };
    // Positive vertical is up (button 4) and negative is down (5); positive horizontal is left (6)
    // and negative is right (7). Each line is one press and release, so wheel(2, -1, ...) gives
    // two pairs of button 4 and one of button 7.
    const auto wheel = [&](std::int32_t vertical, std::int32_t horizontal, Point location, std::uint64_t flags) {
        auto event = events_->createScrollWheelEvent(std::nullopt, scrollEventUnitLine, 2, vertical, horizontal, 0);
        EXPECT_TRUE(event);
        setLocation(*event, location);
        setFlags(*event, flags);
        return *event;
    };
    struct Row {
        std::string name;
        std::vector<Event> events;
        std::vector<std::string> expected;
    };
    // No modifier key is posted in these rows. Control and Shift in the expected lines come from
    // the event flags alone, with command again showing as Control.
    const std::vector<Row> rows = {
        {"right click with command held",
         {mouse(MouseEventType::rightMouseDown, at(50, 60), eventflags::command),
          mouse(MouseEventType::rightMouseUp, at(50, 60), eventflags::command)},
         {"press 3 at 50,60 Control", "release 3 at 50,60 Control"}},
        {"left drag, fractional points rounded",
         {mouse(MouseEventType::mouseMoved, at(10, 10), 0), mouse(MouseEventType::leftMouseDown, at(10, 10), 0),
          mouse(MouseEventType::leftMouseDragged, at(40, 50), 0),
          mouse(MouseEventType::leftMouseDragged, at(80.4, 90.6), 0),
          mouse(MouseEventType::leftMouseUp, at(80.4, 90.6), 0)},
         {"press 1 at 10,10", "drag at 80,91", "release 1 at 80,91"}},
        {"two lines up and one right",
         {wheel(2, -1, at(120, 130), 0)},
         {"press 4 at 120,130", "release 4 at 120,130", "press 4 at 120,130", "release 4 at 120,130",
          "press 7 at 120,130", "release 7 at 120,130"}},
        // Option with the pointer is the window manager's (Alt drags move
        // windows), so it is not used here.
        {"one line down and one left with control and shift",
         {wheel(-1, 1, at(30, 40), eventflags::control | eventflags::shift)},
         {"press 5 at 30,40 Control Shift", "release 5 at 30,40 Control Shift", "press 6 at 30,40 Control Shift",
          "release 6 at 30,40 Control Shift"}},
        {"a release without its press sends nothing", {mouse(MouseEventType::leftMouseUp, at(5, 5), 0)}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The window belongs to this very process, so its own pid is the target.
        for (const Event& event : row.events) events_->postToPid(::getpid(), event);
        EXPECT_EQ(pointerEvents(client_->display), row.expected);
        // Nothing stays held after the event.
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(client_->display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
        // A modifier pressed just to carry an event's flags has to be up again by now, or it would
        // leak into the next row and into the user's own typing.
        EXPECT_EQ(mask & (Button1Mask | Button3Mask | ControlMask | ShiftMask | Mod1Mask), 0u);
    }
}

// The key map holds one bit for each of 256 key codes: code 37 is bit 5 of byte 4. A keysym that
// no key produces has code 0 and counts as not down.
bool keyIsDown(Display* display, KeySym keysym) {
    char keys[32];
    XQueryKeymap(display, keys);
    const KeyCode code = XKeysymToKeycode(display, keysym);
    return code != 0 && (keys[code / 8] & (1 << (code % 8)));
}

// Leaves two modifiers, a mouse button and a typed character pressed without their releases, then
// destroys the sender and checks that the server has none of them left.
TEST_F(XTestEventsTest, GoingAwayReleasesHeldKeysAndButtonsAndEmptiesBorrowedKeyCodes) {
    const auto post = [&](std::optional<Event> event) {
        ASSERT_TRUE(event);
        events_->post(hidEventTap, *event);
    };
    post(events_->createKeyboardEvent(std::nullopt, commandKey, true));
    post(events_->createKeyboardEvent(std::nullopt, shiftKey, true));
    post(events_->createMouseEvent(std::nullopt, MouseEventType::leftMouseDown, Point{5, 5}, 0));
    auto typed = events_->createKeyboardEvent(std::nullopt, 0, true);
    ASSERT_TRUE(typed);
    setUnicodeUnit(*typed, u'ŧ');
    post(typed);

    // Xlib keeps a copy of the keyboard mapping for each connection, so a fresh one is opened on
    // every call to see the current mapping. The keysym is 0x01000000 plus the code point, here
    // 0x01000167.
    const auto borrowedKeyCode = [&] {
        TestDisplayClient fresh(desktop_->display());
        return XKeysymToKeycode(fresh.display, 0x01000000 | u'ŧ');
    };
    EXPECT_NE(borrowedKeyCode(), 0);
    // Key state belongs to the server, so client_ sees keys that another connection pressed.
    EXPECT_TRUE(keyIsDown(client_->display, XK_Control_L));
    EXPECT_TRUE(keyIsDown(client_->display, XK_Shift_L));
    // The desktop keeps running while the sender goes, so the checks below see what its
    // destruction did and not a server that has shut down. The reset in TearDown then has nothing
    // left to do.
    events_.reset();

    EXPECT_EQ(borrowedKeyCode(), 0);
    EXPECT_FALSE(keyIsDown(client_->display, XK_Control_L));
    EXPECT_FALSE(keyIsDown(client_->display, XK_Shift_L));
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(client_->display, DefaultRootWindow(client_->display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    EXPECT_EQ(mask & Button1Mask, 0u);
}

// Uses no fixture, so it runs without a desktop. With a null connection each create call must give
// an empty result, and post must simply return when handed a default event.
TEST(XTestEventsWithoutDisplay, CreatesNothing) {
    XTestEvents events(nullptr);
    EXPECT_FALSE(events.createSource(eventSourceStateCombinedSession));
    EXPECT_FALSE(events.createKeyboardEvent(std::nullopt, 0, true));
    EXPECT_FALSE(events.createMouseEvent(std::nullopt, MouseEventType::leftMouseDown, Point{1, 1}, 0));
    EXPECT_FALSE(events.createScrollWheelEvent(std::nullopt, scrollEventUnitLine, 1, 1, 0, 0));
    events.post(hidEventTap, Event{});
}

} // namespace
} // namespace quillonix::platform::linux_desktop
