// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11ImageCapture.h"
#include "platform/linux/x11/X11Screens.h"
#include "platform/linux/x11/X11WindowServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>
#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ThrowawayDesktop;
using testing::waitUntil;

// A second client, playing the user and other applications.
struct Client {
    // Null when the display could not be opened. The destructor allows for that, but the other
    // methods need an open display.
    Display* display = nullptr;
    explicit Client(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~Client() {
        if (display) XCloseDisplay(display);
    }
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // Asks the window manager to activate and raise, as a pager does.
    void activate(Window window) const {
        XEvent event{};
        // A format 32 client message carries its data as longs. In the window manager protocol the
        // first one names the source of the request, and 2 stands for a pager, that is, a direct
        // action of the user.
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // The event goes to the root window with the substructure masks because that is where the
        // window manager listens. Sent to the window itself, it would reach only the application.
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(display, False);
    }

    // Returns the window unmapped. Type and state are set by then, and callers add further
    // properties before XMapWindow, so the window manager finds them when it starts to manage the
    // window.
    Window create(int x, int y, int width, int height, const std::vector<const char*>& types,
                  const std::vector<const char*>& states) const {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x3366CC;
        const Window window =
            XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel,
                          &attributes);
        // Xlib reads format 32 properties as an array of C longs, also where a long has 64 bits.
        // Passing the address of an int would make it read past the end.
        const long pid = ::getpid();
        XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        setAtoms(window, "_NET_WM_WINDOW_TYPE", types);
        setAtoms(window, "_NET_WM_STATE", states);
        return window;
    }

    void setAtoms(Window window, const char* property, const std::vector<const char*>& names) const {
        std::vector<long> values;
        for (const char* name : names) values.push_back(static_cast<long>(atom(name)));
        // With no names the property stays unset, which is not the same as a property holding an
        // empty list.
        if (values.empty()) return;
        XChangeProperty(display, window, atom(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    }

    // The client window's rectangle in root coordinates.
    std::pair<int, int> origin(Window window) const {
        // The window manager may put the window inside a frame, which makes the window's own x and
        // y relative to that frame. Translating its point (0, 0) to the root gives the place on
        // the screen.
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }
};

class X11WindowServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = std::make_unique<ThrowawayDesktop>();
        ASSERT_FALSE(desktop_->display().empty()) << desktop_->failure();
        connection_ = X11Connection::open(desktop_->display());
        ASSERT_TRUE(connection_);
        {  // as the agent runs it
            auto lock = connection_->lock();
            connection_->keepRootProperties();
        }
        server_ = std::make_unique<X11WindowServer>(connection_);
        client_ = std::make_unique<Client>(desktop_->display());
        ASSERT_TRUE(client_->display);
    }

    // The connections close before the desktop stops the X server they talk to. This also runs
    // after a SetUp that failed half way, where resetting an empty pointer does nothing.
    void TearDown() override {
        client_.reset();
        server_.reset();
        connection_.reset();
        desktop_.reset();
    }

    // An absent answer turns into an empty array, so callers can loop over the result without a
    // check. With options 0 the list also holds windows that are not on the screen.
    json records(unsigned options = 0) {
        const auto list = server_->copyWindowInfo(options, 0);
        return list && list->is_array() ? *list : json::array();
    }

    // The first record of this process with this title, waiting for the
    // window to be managed and mapped.
    std::optional<json> waitForWindow(int pid, const std::string& title) {
        // Holds a copy of the record as it was when the window was found. Bounds and state in it
        // do not follow later changes, but the window number stays usable. It is still empty if
        // the time runs out.
        std::optional<json> found;
        waitUntil(
            [&] {
                for (const auto& record : records(windowlist::optionOnScreenOnly)) {
                    // The fallbacks matter for windows without a title: their records have no name
                    // key, and at() would throw on them.
                    if (record.value(windowinfo::ownerPID, -1) == pid && record.value(windowinfo::name, "") == title) {
                        found = record;
                        return true;
                    }
                }
                return false;
            },
            15s);
        return found;
    }

    // The number is the X id of the application's own window, not of the frame around it, so tests
    // can pass it straight to Xlib calls.
    static std::uint32_t numberOf(const json& record) { return record.at(windowinfo::number).get<std::uint32_t>(); }

    std::unique_ptr<ThrowawayDesktop> desktop_;
    std::shared_ptr<X11Connection> connection_;
    std::unique_ptr<X11WindowServer> server_;
    std::unique_ptr<Client> client_;
};

TEST_F(X11WindowServerTest, RecordOfARealApplicationWindow) {
    const std::string title = "Quillonix Entrée ✓";
    const int pid = desktop_->launch({"zenity", "--entry", "--title", title, "--text", "Name"});
    ASSERT_GT(pid, 0);
    const auto record = waitForWindow(pid, title);
    ASSERT_TRUE(record) << records().dump();

    // These checks pin the JSON types as well as the values, since a reader of the records may
    // tell an integer from a floating-point number.
    EXPECT_TRUE(record->at(windowinfo::ownerPID).is_number_integer());
    EXPECT_EQ(record->at(windowinfo::ownerName), "zenity");
    EXPECT_TRUE(record->at(windowinfo::number).is_number_unsigned());
    EXPECT_EQ(record->at(windowinfo::layer), 0);
    EXPECT_EQ(record->at(windowinfo::alpha), 1.0);
    EXPECT_EQ(record->at(windowinfo::sharingState), 1);
    EXPECT_EQ(record->at(windowinfo::isOnscreen), true);

    const auto& bounds = record->at(windowinfo::bounds);
    const double x = bounds.at("X"), y = bounds.at("Y"), width = bounds.at("Width"), height = bounds.at("Height");
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_GE(width, 100);
    EXPECT_GE(height, 80);
    // The screen measures 1920 by 1080, so the whole frame has to lie on it.
    EXPECT_LE(x + width, 1920);
    EXPECT_LE(y + height, 1080);
    // The bounds are the frame: the client sits inside, below the title bar.
    const auto [clientX, clientY] = client_->origin(numberOf(*record));
    // Equality is allowed at the left because a frame may have no side border there. At the top
    // the client must start strictly lower, since the title bar takes up some rows.
    EXPECT_GE(clientX, x);
    EXPECT_GT(clientY, y);
    EXPECT_LT(clientY, y + height);
}

TEST_F(X11WindowServerTest, FrontToBackOrderFollowsRaising) {
    const int first = desktop_->launch({"zenity", "--info", "--title", "First", "--text", "one"});
    const int second = desktop_->launch({"zenity", "--info", "--title", "Second", "--text", "two"});
    const auto firstRecord = waitForWindow(first, "First");
    const auto secondRecord = waitForWindow(second, "Second");
    ASSERT_TRUE(firstRecord && secondRecord);

    // The list runs from front to back, so the first of the two windows to turn up is the one in
    // front. Other windows are passed over, and 0 means that neither is listed.
    const auto frontOfTheTwo = [&]() -> std::uint32_t {
        for (const auto& record : records(windowlist::optionOnScreenOnly)) {
            const auto number = numberOf(record);
            if (number == numberOf(*firstRecord) || number == numberOf(*secondRecord)) return number;
        }
        return 0;
    };
    // Whichever window starts in front, the second and third rounds have to swap the two. The
    // first round alone could pass without any change.
    for (const auto& raised : {*firstRecord, *secondRecord, *firstRecord}) {
        client_->activate(numberOf(raised));
        // The window manager restacks in its own time after the request, so the order is polled
        // rather than read once.
        EXPECT_TRUE(waitUntil([&] { return frontOfTheTwo() == numberOf(raised); }, 5s))
            << raised.dump() << "\n" << records().dump();
    }
}

TEST_F(X11WindowServerTest, WindowImageHoldsTheFramesPixels) {
    const int pid = desktop_->launch({"zenity", "--entry", "--title", "Pictured", "--text", "Name"});
    const auto record = waitForWindow(pid, "Pictured");
    ASSERT_TRUE(record);
    const auto& bounds = record->at(windowinfo::bounds);
    const int x = bounds.at("X"), y = bounds.at("Y"), width = bounds.at("Width"), height = bounds.at("Height");

    // Shared by the lambdas below: `settled` stores each new capture here, and `colours` and
    // `sameAsScreen` read it.
    std::optional<PixelImage> image;
    const auto colours = [&] {
        std::set<std::uint32_t> seen;
        // Four bytes make one pixel. Without an image the loop does not run and the count is 0.
        for (std::size_t at = 0; image && at + 3 < image->rgba.size(); at += 4) {
            // Packs red, green and blue into one number and leaves alpha out, so 0x33, 0x66, 0xCC
            // becomes 0x3366CC.
            seen.insert(image->rgba[at] << 16 | image->rgba[at + 1] << 8 | image->rgba[at + 2]);
        }
        return seen.size();
    };
    // Uncovered, the window's pixels are the screen's pixels there.
    const auto sameAsScreen = [&] {
        // Reading the root window gives what the screen shows at that place, other windows
        // included. It therefore matches the capture only while nothing covers the window.
        XImage* screen = XGetImage(client_->display, DefaultRootWindow(client_->display), x, y,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!screen) return std::size_t{0};
        std::size_t same = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(screen, column, row);
                // Rows follow each other without padding. With a width of 300, row 2 and column 5
                // start at byte (2 * 300 + 5) * 4 = 2420.
                const auto* rgba = &image->rgba[(static_cast<std::size_t>(row) * width + column) * 4];
                // The comparison adds 1 for a pixel whose three colours agree and whose alpha is
                // 255, otherwise 0. The shifts take the screen's pixels as 0xRRGGBB.
                same += rgba[0] == ((pixel >> 16) & 0xFF) && rgba[1] == ((pixel >> 8) & 0xFF) &&
                        rgba[2] == (pixel & 0xFF) && rgba[3] == 255;
            }
        }
        // Xlib allocated the image, and this runs on every poll, so it has to be freed here.
        XDestroyImage(screen);
        return same;
    };
    // GTK paints and the frame turns active in steps; once both have
    // settled, the two reads agree but for a blinking text cursor. Labels,
    // entry and buttons give many colours.
    const auto settled = [&] {
        // The order of the conditions matters: `sameAsScreen` indexes the image by the record's
        // width and height, so the size must have been compared before. For 300 by 150 pixels,
        // more than 44550 of the 45000 have to agree.
        image = server_->createWindowImage(numberOf(*record), windowimage::boundsIgnoreFraming);
        return image && image->isValid() && image->width == width && image->height == height && colours() > 20 &&
               sameAsScreen() > static_cast<std::size_t>(width) * height * 99 / 100;
    };
    EXPECT_TRUE(waitUntil(settled, 10s));
    // The EXPECT above lets the test go on after a timeout, and the last attempt may have left no
    // image to look into.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_GT(colours(), 20u);
}

TEST_F(X11WindowServerTest, MinimisedGoneAndUnreadableWindowsAnswerNothing) {
    const int pid = desktop_->launch({"zenity", "--info", "--title", "Shrinking", "--text", "bye"});
    const auto record = waitForWindow(pid, "Shrinking");
    ASSERT_TRUE(record);
    const auto number = numberOf(*record);

    // This is a request to the window manager, which acts on it later; the wait below is for that.
    XIconifyWindow(client_->display, number, DefaultScreen(client_->display));
    XSync(client_->display, False);
    const auto listed = [&](unsigned options) -> std::optional<json> {
        for (const auto& entry : records(options)) {
            if (numberOf(entry) == number) return entry;
        }
        return std::nullopt;
    };
    // Waiting for the window to leave the on-screen list comes first, or the full list could still
    // show it as visible.
    ASSERT_TRUE(waitUntil([&] { return !listed(windowlist::optionOnScreenOnly); }, 5s));
    const auto offScreen = listed(0);
    ASSERT_TRUE(offScreen) << "all windows include minimised ones";
    EXPECT_EQ(offScreen->at(windowinfo::isOnscreen), false);
    EXPECT_FALSE(server_->createWindowImage(number, 0));

    // An id that was valid a moment ago. The server object has a connection of its own, so without
    // the XSync it could ask before the destruction has reached the X server.
    const Window gone = client_->create(10, 10, 100, 100, {}, {});
    XDestroyWindow(client_->display, gone);
    XSync(client_->display, False);
    EXPECT_FALSE(server_->createWindowImage(static_cast<std::uint32_t>(gone), 0));
    EXPECT_FALSE(server_->createWindowImage(0x7FFFFFFF, 0));

    // A read the server refuses (BadMatch outside the window) is caught, not fatal.
    {
        X11ImageReader reader(connection_);
        // The reader is used here directly, so the test holds the connection's lock itself for
        // both reads. The end of the block releases it before the polling below.
        const auto lock = connection_->lock();
        // The columns would run to 1900 + 100 = 2000, past 1920, and the rows to 1060 + 100 =
        // 1160, past 1080. The next read ends at column 1900 and exactly at row 1080, which still
        // fits.
        EXPECT_FALSE(reader.read(connection_->root(), 1900, 1060, 100, 100));
        EXPECT_TRUE(reader.read(connection_->root(), 1800, 1000, 100, 80));
    }
    // And the connection still serves.
    client_->activate(number);
    // Activating a minimised window also brings it back, so it has to show up in the on-screen
    // list again.
    EXPECT_TRUE(waitUntil([&] { return listed(windowlist::optionOnScreenOnly).has_value(); }, 5s));
}

TEST_F(X11WindowServerTest, LayersTitlesAndTheWorkArea) {
    Client& client = *client_;
    const Window dock = client.create(0, 0, 1920, 40, {"_NET_WM_WINDOW_TYPE_DOCK"}, {});
    // The third value reserves 40 rows at the top edge. The ninth and tenth limit that to columns
    // 0 to 1919, the full width.
    const long strut[12] = {0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
    XChangeProperty(client.display, dock, client.atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    const Window background = client.create(0, 0, 1920, 1080, {"_NET_WM_WINDOW_TYPE_DESKTOP"}, {});
    const Window floating = client.create(100, 100, 200, 150, {"_NET_WM_WINDOW_TYPE_NORMAL"}, {"_NET_WM_STATE_ABOVE"});
    const Window badlyNamed = client.create(400, 100, 200, 150, {}, {});
    // FF can never occur in UTF-8. It has to come out as U+FFFD (EF BF BD) with the "Ok" before it
    // intact.
    const std::string bad = "Ok\xFF";
    XChangeProperty(client.display, badlyNamed, client.atom("_NET_WM_NAME"), client.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bad.data()), static_cast<int>(bad.size()));
    const Window legacy = client.create(700, 100, 200, 150, {}, {});
    // XStoreName sets the old WM_NAME property, whose text is Latin-1, so E9 stands for é. With no
    // _NET_WM_NAME on this window, the title has to come from there.
    XStoreName(client.display, legacy, "caf\xE9");
    // A window claiming to be another process's is still ours.
    const Window impostor = client.create(1000, 100, 200, 150, {}, {});
    const long claimed = 1;
    // Overwrites the pid that `create` stored. The table below still expects our own pid, so the
    // owner must not be taken from this property.
    XChangeProperty(client.display, impostor, client.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&claimed), 1);
    const std::initializer_list<Window> created{dock, background, floating, badlyNamed, legacy, impostor};
    for (const Window window : created) XMapWindow(client.display, window);
    XSync(client.display, False);

    const auto find = [&](const json& list, Window window) -> std::optional<json> {
        for (const auto& entry : list) {
            if (numberOf(entry) == window) return entry;
        }
        return std::nullopt;
    };
    // The windows are mapped and managed one after another, so the test goes on only when one
    // single list holds them all.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto list = records(windowlist::optionOnScreenOnly);
            for (const Window window : created) {
                if (!find(list, window)) return false;
            }
            return true;
        },
        5s))
        << records().dump();

    const auto list = records(windowlist::optionOnScreenOnly);
    // A missing title means that the record must have no name key at all, not an empty string.
    const struct {
        Window window;
        int layer;
        std::optional<std::string> title;
    } expected[] = {
        {dock, x11layer::dock, std::nullopt},
        {background, x11layer::desktop, std::nullopt},
        {floating, x11layer::floating, std::nullopt},
        {badlyNamed, x11layer::normal, "Ok\xEF\xBF\xBD"},
        {legacy, x11layer::normal, "café"},
        {impostor, x11layer::normal, std::nullopt},
    };
    for (const auto& entry : expected) {
        const auto record = find(list, entry.window);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->at(windowinfo::layer), entry.layer) << record->dump();
        EXPECT_EQ(record->at(windowinfo::ownerPID), ::getpid());
        if (entry.title) {
            EXPECT_EQ(record->at(windowinfo::name), *entry.title);
        } else {
            EXPECT_FALSE(record->contains(windowinfo::name));
        }
    }
    // Text of any origin must still make a JSON line.
    EXPECT_NO_THROW((void)list.dump());
    // The option drops the background window but keeps the dock, so a dock does not count as a
    // desktop element.
    const auto withoutDesktop = records(windowlist::optionOnScreenOnly | windowlist::excludeDesktopElements);
    EXPECT_FALSE(find(withoutDesktop, background));
    EXPECT_TRUE(find(withoutDesktop, dock));

    // Screens: the dock's strut takes 40 rows off the top of the work area;
    // the list counts y upwards from the bottom of the first screen.
    X11Screens screens(connection_);
    // The window manager works out the new area after it has seen the dock, hence the wait for
    // 1080 - 40 = 1040 rows.
    ASSERT_TRUE(waitUntil([&] {
        const auto all = screens.screens();
        return all.size() == 1 && all[0].visibleFrame.size.height == 1040;
    }, 5s));
    const auto screen = screens.screens().at(0);
    EXPECT_EQ(screen.frame, makeRect(0, 0, 1920, 1080));
    // With y counted from the bottom, a strut at the top shortens the height and leaves the origin
    // at 0. Counted from the top it would be y = 40.
    EXPECT_EQ(screen.visibleFrame, makeRect(0, 0, 1920, 1040));
    EXPECT_EQ(screen.backingScaleFactor, 1.0);
    ASSERT_TRUE(screen.displayNumber);
    EXPECT_EQ(screens.displayBounds(*screen.displayNumber), makeRect(0, 0, 1920, 1080));
    // A display number that is not in use gives an empty rectangle instead of an error.
    EXPECT_EQ(screens.displayBounds(*screen.displayNumber + 1), Rect{});
    EXPECT_EQ(screens.mainScreen(), screen);
}

TEST(X11WindowServerWithoutDisplay, AnswersNothing) {
    // No X server can be reached under this name, and the window server built on the result must
    // answer absent instead of crashing. The screens get a null connection directly.
    X11WindowServer server(X11Connection::open("/nonexistent:99"));
    EXPECT_FALSE(server.copyWindowInfo(windowlist::optionOnScreenOnly, 0));
    EXPECT_FALSE(server.createWindowImage(1, 0));
    X11Screens screens(nullptr);
    EXPECT_TRUE(screens.screens().empty());
    EXPECT_FALSE(screens.mainScreen());
}

} // namespace
} // namespace quillonix::platform::linux_desktop
