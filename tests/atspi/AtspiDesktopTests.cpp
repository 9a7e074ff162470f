/*
 * Drives real GTK applications on a throwaway desktop through AtspiAccessibility and checks what
 * comes back under macOS-style AX names. The suite starts its applications once and the tests
 * share them, so a value set or a box toggled in one test is still so in the next; the X
 * connection and the accessibility client are made anew for each test. Elements are reached by
 * waiting for the application's window and then walking its tree by role and title. The
 * applications are separate processes, so effects that may come late are polled for with a time
 * limit.
 */
#include <gtest/gtest.h>

#include "linuxdesktop/ThrowawayDesktop.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11Connection.h"

#include <csignal>
#include <functional>
#include <thread>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::ThrowawayDesktop;
using testing::waitUntil;

// Turns text, numbers and flags into a string so that tests can compare with plain literals: a
// ticked box reads "1", a true flag "true". A failed read and a value of another type both give
// nullopt, which equals no string, so comparisons with an expected text simply fail.
std::optional<std::string> text(Accessibility& accessibility, const AXElement& element, const std::string& name) {
    AXResult<AttributeValue> value = accessibility.copyAttributeValue(element, name);
    if (!value.ok()) return std::nullopt;
    if (const auto* string = std::get_if<std::string>(&*value.value)) return *string;
    if (const auto* number = std::get_if<AXNumber>(&*value.value)) return number->decimalText();
    if (const auto* flag = std::get_if<bool>(&*value.value)) return *flag ? "true" : "false";
    return std::nullopt;
}

// A failed read counts as having no children, so a walk carries on when an element disappears
// under it.
std::vector<AXElement> children(Accessibility& accessibility, const AXElement& element) {
    AXResult<AttributeValue> value = accessibility.copyAttributeValue(element, "AXChildren");
    if (!value.ok()) return {};
    if (const auto* list = std::get_if<std::vector<AXElement>>(&*value.value)) return *list;
    return {};
}

// Every element under `root`, depth first.
std::vector<AXElement> descendants(Accessibility& accessibility, const AXElement& root) {
    std::vector<AXElement> result;
    // A std::function is needed because the lambda calls itself. Parents come before their
    // children, and siblings keep their order.
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        result.push_back(element);
        // The limit ends the walk even if an element turns up among its own descendants. The root
        // has depth 0, so elements at depth 64 are still listed but their children aren't.
        if (depth < 64) {
            for (const AXElement& child : children(accessibility, element)) visit(child, depth + 1);
        }
    };
    visit(root, 0);
    return result;
}

// Returns the first match in depth-first order. An empty title accepts every element of the role;
// otherwise the title or the value must match, which is how a spin button is found by its number
// "50". The whole tree is read before the first comparison.
std::optional<AXElement> find(Accessibility& accessibility, const AXElement& root, const std::string& role,
                              const std::string& title) {
    for (const AXElement& element : descendants(accessibility, root)) {
        if (text(accessibility, element, "AXRole") == role &&
            (title.empty() || text(accessibility, element, "AXTitle") == title ||
             text(accessibility, element, "AXValue") == title)) {
            return element;
        }
    }
    return std::nullopt;
}

// Shares the desktop and the started applications across the suite through static members, while
// SetUp gives each test its own connections.
class AtspiDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new ThrowawayDesktop();
        // Leaving early keeps the process ids at -1. SetUp looks at the same conditions, so no
        // test gets to use them.
        if (desktop_->display().empty() || !desktop_->startSessionBus()) return;
        factory_ = desktop_->launchAccessible({"gtk3-widget-factory"});
        entry_ = desktop_->launchAccessible({"zenity", "--entry", "--title=Entry", "--text=Your name"});
        password_ = desktop_->launchAccessible({"zenity", "--password", "--title=Secret"});
        forms_ = desktop_->launchAccessible(
            {"zenity", "--forms", "--title=Form", "--add-entry=Email", "--add-password=PIN"});
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }

    void SetUp() override {
        // Without a display the tests are skipped, since the machine can't run them. A display
        // without a session bus address is a failure instead.
        if (desktop_->display().empty()) GTEST_SKIP() << "no desktop: " << desktop_->failure();
        ASSERT_FALSE(desktop_->sessionBusAddress().empty());
        x11_ = X11Connection::open(desktop_->display());
        ASSERT_NE(x11_, nullptr);
        {  // as the agent runs it
            // The lock ends with this block, before the connection is handed to
            // AtspiAccessibility.
            auto lock = x11_->lock();
            x11_->keepRootProperties();
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop_->sessionBusAddress().c_str(), 1);
        // The session bus address is in the environment before the first attempt. Connecting is
        // repeated because it can give null at first, and the predicate stores the client that
        // finally succeeds.
        ASSERT_TRUE(waitUntil([&] { return (accessibility_ = AtspiAccessibility::connect(x11_)) != nullptr; }, 20s));
    }

    // The application element of `pid` once its window is on the bus.
    AXElement application(int pid) {
        std::optional<AXElement> found;
        // Copies are dropped on every attempt, so an earlier answer without windows isn't seen
        // again. Getting an element proves nothing, as createApplication gives one for any process
        // id; a non-empty AXWindows is what shows that the application has arrived.
        waitUntil(
            [&] {
                accessibility_->invalidate();
                AXElement app = accessibility_->createApplication(pid);
                AXResult<AttributeValue> windows = accessibility_->copyAttributeValue(app, "AXWindows");
                const auto* list = windows.ok() ? std::get_if<std::vector<AXElement>>(&*windows.value) : nullptr;
                if (list && !list->empty()) found = app;
                return found.has_value();
            },
            20s);
        if (!found) ADD_FAILURE() << "no accessible application for pid " << pid;
        // This function returns a value, so it can't use ASSERT macros. It records the failure and
        // returns an element anyway, and the caller's own checks run on it.
        return found.value_or(accessibility_->createApplication(pid));
    }


    // An element found by role and title (or value), failing the test when absent.
    AXElement element(int pid, const std::string& role, const std::string& title) {
        std::optional<AXElement> found;
        const AXElement app = application(pid);
        // Waits in two stages: up to 20 seconds for the application's window, then up to 10 for
        // the element inside it, which may be added later.
        waitUntil(
            [&] {
                found = find(*accessibility_, app, role, title);
                return found.has_value();
            },
            10s);
        if (!found) ADD_FAILURE() << "no " << role << " \"" << title << "\" in pid " << pid;
        // Falls back to the application's element after the failure is recorded, so a caller may
        // hold an element of another role than it asked for.
        return found.value_or(app);
    }

    static ThrowawayDesktop* desktop_;
    // Process ids, -1 until SetUpTestSuite has started the applications.
    static int factory_, entry_, password_, forms_;
    std::shared_ptr<X11Connection> x11_;
    // Declared after x11_, so it is destroyed before the fixture lets go of the connection.
    std::unique_ptr<AtspiAccessibility> accessibility_;
};

ThrowawayDesktop* AtspiDesktop::desktop_ = nullptr;
int AtspiDesktop::factory_ = -1;
int AtspiDesktop::entry_ = -1;
int AtspiDesktop::password_ = -1;
int AtspiDesktop::forms_ = -1;

// Looks for the text field showing "50", which SetValueArrivesInTheApplication later sets to "42"
// by the same lookup. The order of the tests therefore matters.
TEST_F(AtspiDesktop, RealApplicationsReadUnderTheirAXRoles) {
    struct Case {
        int* pid;
        std::string role;
        std::string title;  // or value
        // Unlike an empty title, which accepts any, an empty subrole demands that there is none.
        // The plain text field row therefore can't be met by a password field.
        std::string subrole;
        std::string roleDescription;
    };
    const std::vector<Case> cases = {
        {&factory_, "AXWindow", "", "AXStandardWindow", "standard window"},
        {&factory_, "AXRadioButton", "Page 1", "", "radio button"},
        {&factory_, "AXCheckBox", "checkbutton", "", "check box"},
        {&factory_, "AXCheckBox", "togglebutton", "AXToggle", "toggle button"},
        {&factory_, "AXTab", "page 1", "", "tab"},
        {&factory_, "AXTabGroup", "", "", "tab group"},
        {&factory_, "AXTextField", "50", "", "text field"},
        {&factory_, "AXSlider", "", "", "slider"},
        {&factory_, "AXTable", "", "", "table"},
        // Table cells are left out of the bulk read and still found.
        {&factory_, "AXCell", "Andrea", "", "cell"},
        {&factory_, "AXScrollArea", "", "", "scroll area"},
        {&factory_, "AXTextArea", "", "", "text entry area"},
        {&entry_, "AXWindow", "Entry", "AXDialog", "dialog"},
        {&entry_, "AXStaticText", "Your name", "", "text"},
        {&entry_, "AXTextField", "", "", "text field"},
        {&entry_, "AXButton", "OK", "", "button"},
        {&password_, "AXTextField", "", "AXSecureTextField", "secure text field"},
        {&forms_, "AXStaticText", "Email", "", "text"},
        {&forms_, "AXTextField", "", "AXSecureTextField", "secure text field"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.role + " \"" + expected.title + "\"");
        std::optional<AXElement> found;
        const AXElement app = application(*expected.pid);
        EXPECT_EQ(text(*accessibility_, app, "AXRole"), "AXApplication");
        // Walks the tree itself because find() stops at the first match of role and title. Here
        // several elements can share these and differ only in subrole or description, as the check
        // boxes and the toggle button do.
        for (const AXElement& candidate : descendants(*accessibility_, app)) {
            if (text(*accessibility_, candidate, "AXRole") == expected.role &&
                text(*accessibility_, candidate, "AXSubrole").value_or("") == expected.subrole &&
                text(*accessibility_, candidate, "AXRoleDescription") == expected.roleDescription &&
                (expected.title.empty() || text(*accessibility_, candidate, "AXTitle") == expected.title ||
                 text(*accessibility_, candidate, "AXValue") == expected.title)) {
                found = candidate;
                break;
            }
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(accessibility_->getPid(*found).value, *expected.pid);
        const AXResult<AttributeValue> size = accessibility_->copyAttributeValue(*found, "AXSize");
        ASSERT_TRUE(size.ok());
        // A width above zero shows that the match has been laid out and isn't an empty
        // placeholder.
        EXPECT_GT(std::get<Size>(*size.value).width, 0);
    }
}

// Finds the same window independently through X and through accessibility, and expects one number
// from both.
TEST_F(AtspiDesktop, WindowsCarryTheirXWindowNumber) {
    const AXElement window = element(entry_, "AXWindow", "Entry");
    // The accessibility bus can know the window before the window manager lists it.
    std::optional<unsigned long> expected;
    waitUntil(
        [&] {
            // The lock is taken anew on each attempt and released between them, so the wait
            // doesn't hold the connection. A missing client list counts as empty and leads to
            // another attempt.
            auto lock = x11_->lock();
            const auto clients = x11_->cardinals(x11_->root(), "_NET_CLIENT_LIST", "WINDOW");
            for (unsigned long client : clients.value_or(std::vector<unsigned long>{})) {
                if (x11_->utf8Text(client, "_NET_WM_NAME") == "Entry") expected = client;
            }
            return expected.has_value();
        },
        10s);
    ASSERT_TRUE(expected.has_value());
    const AXResult<AttributeValue> number = accessibility_->copyAttributeValue(window, "AXWindowNumber");
    ASSERT_TRUE(number.ok());
    // X gives an unsigned long while AXNumber holds a signed 64-bit value, hence the cast before
    // comparing.
    EXPECT_EQ(std::get<AXNumber>(*number.value), AXNumber{static_cast<std::int64_t>(*expected)});
}

TEST_F(AtspiDesktop, SetValueArrivesInTheApplication) {
    struct Case {
        int* pid;
        std::string role;
        std::string title;
        std::string value;
    };
    // Text with a character outside the Basic Multilingual Plane, and a
    // spin button set through its number.
    const std::vector<Case> cases = {
        {&entry_, "AXTextField", "", "Grüße 🌍 aus Köln"},
        {&factory_, "AXTextField", "50", "42"},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.value);
        // The spin button is looked up by its value "50" just once. The element is kept from then
        // on, since the lookup would no longer match after the change to "42".
        const AXElement field = element(*change.pid, change.role, change.title);
        const AXResult<bool> settable = accessibility_->isAttributeSettable(field, "AXValue");
        ASSERT_TRUE(settable.ok());
        EXPECT_TRUE(*settable.value);
        ASSERT_EQ(accessibility_->setAttributeValue(field, "AXValue", change.value), axstatus::success);
        // The client that wrote the value must see it at once, without polling: its own earlier
        // copy may not answer here.
        EXPECT_EQ(text(*accessibility_, field, "AXValue"), change.value);
        // Read back by another client: the application holds it, not our copy.
        std::unique_ptr<AtspiAccessibility> fresh = AtspiAccessibility::connect(x11_);
        ASSERT_NE(fresh, nullptr);
        // The element was obtained from accessibility_ and is used with another client, so
        // elements aren't tied to the client that made them. This client is polled, as the
        // application may need a moment.
        EXPECT_TRUE(waitUntil([&] { return text(*fresh, field, "AXValue") == change.value; }, 3s));
    }
}

TEST_F(AtspiDesktop, SelectedTextRangeCountsUtf16Units) {
    const AXElement field = element(entry_, "AXTextField", "");
    // The text has four characters but five UTF-16 units: "a" at 0, the globe at 1 and 2, "b" at
    // 3, "c" at 4. The range {3, 2} is "bc", which AT-SPI counts as characters 2 to 4. Passing 3
    // on unconverted would select only "c".
    ASSERT_EQ(accessibility_->setAttributeValue(field, "AXValue", std::string("a🌍bc")), axstatus::success);
    // "🌍" is one character to AT-SPI and two units here: "bc" starts at 3.
    ASSERT_EQ(accessibility_->setAttributeValue(field, "AXSelectedTextRange", AXRange{3, 2}), axstatus::success);
    EXPECT_TRUE(waitUntil(
        [&] {
            const AXResult<AttributeValue> range = accessibility_->copyAttributeValue(field, "AXSelectedTextRange");
            return range.ok() && std::get<AXRange>(*range.value) == AXRange{3, 2};
        },
        3s));
    // A length of zero is a bare caret, here between "a" and the globe. It must read back as an
    // empty range at 1, not as a missing value.
    ASSERT_EQ(accessibility_->setAttributeValue(field, "AXSelectedTextRange", AXRange{1, 0}), axstatus::success);
    const AXResult<AttributeValue> caret = accessibility_->copyAttributeValue(field, "AXSelectedTextRange");
    ASSERT_TRUE(caret.ok());
    EXPECT_EQ(std::get<AXRange>(*caret.value), (AXRange{1, 0}));
}

TEST_F(AtspiDesktop, PasswordTextIsNeverAnswered) {
    // Covers a dialog made for a password and a password field that sits beside an ordinary entry
    // in a form.
    for (int pid : {password_, forms_}) {
        const AXElement field = element(pid, "AXTextField", "");
        // The lookup takes the first text field it meets, and the form has two. This makes sure
        // that the secure one was found before anything is written.
        ASSERT_EQ(text(*accessibility_, field, "AXSubrole"), "AXSecureTextField");
        // Writing is allowed although reading is not. The value is then read twice, so that
        // neither the first answer nor a repeated one gives the text away.
        ASSERT_EQ(accessibility_->setAttributeValue(field, "AXValue", std::string("hunter2")), axstatus::success);
        // Not even the toolkit's mask: an edit spliced into it would replace the password.
        for (int reads = 0; reads < 2; ++reads) EXPECT_EQ(text(*accessibility_, field, "AXValue"), std::nullopt);
    }
}

TEST_F(AtspiDesktop, PressTogglesACheckBox) {
    // The factory shows each kind of button enabled and disabled.
    std::optional<AXElement> enabled;
    // find() could return the disabled button, which has the same role and title, so the walk also
    // asks for AXEnabled.
    for (const AXElement& candidate : descendants(*accessibility_, application(factory_))) {
        if (text(*accessibility_, candidate, "AXRole") == "AXCheckBox" &&
            text(*accessibility_, candidate, "AXTitle") == "checkbutton" &&
            text(*accessibility_, candidate, "AXEnabled") == "true") {
            enabled = candidate;
            break;
        }
    }
    ASSERT_TRUE(enabled.has_value());
    const AXElement box = *enabled;
    const AXResult<std::vector<std::string>> actions = accessibility_->copyActionNames(box);
    ASSERT_TRUE(actions.ok());
    EXPECT_EQ(*actions.value, std::vector<std::string>{"AXPress"});
    const std::optional<std::string> before = text(*accessibility_, box, "AXValue");
    // The state must be known to be one of the two before the opposite is worked out. A box
    // reading "0" is expected to read "1" after the press.
    ASSERT_TRUE(before == "0" || before == "1");
    ASSERT_EQ(accessibility_->performAction(box, "AXPress"), axstatus::success);
    const std::string after = *before == "0" ? "1" : "0";
    // A successful press only means that the action was accepted, so the new state is polled for.
    // The box stays toggled, which is why tests read its state first and assume none.
    EXPECT_TRUE(waitUntil([&] { return text(*accessibility_, box, "AXValue") == after; }, 3s));
    EXPECT_NE(accessibility_->performAction(box, "AXNoSuchAction"), axstatus::success);
}

// While an action asks for it, a copy outlives its lifetime as long as the
// application has sent no change notice since it was read; a notice, or the
// end of the action, has the application read again. Another client
// toggles the box, so this one's copy knows nothing of it.
TEST_F(AtspiDesktop, AnUnchangedCopyIsKeptPastItsLifetimeOnlyWhileAskedAndWithoutANotice) {
    std::unique_ptr<AtspiAccessibility> other;
    // Connected before anything is read, because this can take many seconds and would use up the
    // lifetime of a copy.
    ASSERT_TRUE(waitUntil([&] { return (other = AtspiAccessibility::connect(x11_)) != nullptr; }, 20s));
    std::optional<std::chrono::nanoseconds> notice;
    // The callback stands in for the source of change notices. It answers with the time of the
    // latest one, or nothing, and sees each later change to `notice` because it holds a reference.
    accessibility_->heedNotices([&notice](int) { return notice; });
    // Undoes both settings on every way out, including a failed ASSERT. It is declared after
    // `notice`, so it is destroyed first and the callback is gone before the variable it refers
    // to.
    struct Forget {
        AtspiAccessibility& accessibility;
        ~Forget() {
            accessibility.keepUnchangedCopies(false);
            accessibility.heedNotices(nullptr);
        }
    } forget{*accessibility_};
    // The extra 150 ms make sure that the copy's lifetime is over, so only the rule under test can
    // still keep it.
    const auto pastLifetime = [] { std::this_thread::sleep_for(AtspiAccessibility::snapshotLifetime + 150ms); };
    const auto toggled = [](const std::string& value) { return value == "0" ? std::string("1") : std::string("0"); };

    std::optional<AXElement> box;
    for (const AXElement& candidate : descendants(*accessibility_, application(factory_))) {
        if (text(*accessibility_, candidate, "AXRole") == "AXCheckBox" &&
            text(*accessibility_, candidate, "AXTitle") == "checkbutton" &&
            text(*accessibility_, candidate, "AXEnabled") == "true") {
            box = candidate;
            break;
        }
    }
    ASSERT_TRUE(box.has_value());
    // This read leaves the copy that the rest of the test follows. Say it holds "0".
    const std::optional<std::string> before = text(*accessibility_, *box, "AXValue");
    ASSERT_TRUE(before == "0" || before == "1");
    accessibility_->keepUnchangedCopies(true);
    ASSERT_EQ(other->performAction(*box, "AXPress"), axstatus::success);
    pastLifetime();
    // The other client has turned the box to "1", but without a notice the old copy still answers
    // "0".
    EXPECT_EQ(text(*accessibility_, *box, "AXValue"), before);
    // The notice is timed on the steady clock and is later than the copy, so the next read goes to
    // the application and gives "1".
    notice = std::chrono::steady_clock::now().time_since_epoch();
    EXPECT_EQ(text(*accessibility_, *box, "AXValue"), toggled(*before));

    // Not asked to keep it: past its lifetime, read again.
    accessibility_->keepUnchangedCopies(false);
    // Without the reset, the notice itself could be the reason for reading again, and the test
    // wouldn't show that the lifetime counts once more.
    notice.reset();
    ASSERT_EQ(other->performAction(*box, "AXPress"), axstatus::success);
    pastLifetime();
    // The second press put the box back to its first state, "0", while the last copy holds "1".
    // Getting `before` therefore proves a fresh read.
    EXPECT_EQ(text(*accessibility_, *box, "AXValue"), before);
}

TEST_F(AtspiDesktop, ElementAtAPointIsTheDeepestThere) {
    const AXElement window = element(entry_, "AXWindow", "Entry");
    const AXElement app = application(entry_);
    const AXElement button = element(entry_, "AXButton", "OK");
    const AXResult<AttributeValue> position = accessibility_->copyAttributeValue(button, "AXPosition");
    const AXResult<AttributeValue> size = accessibility_->copyAttributeValue(button, "AXSize");
    ASSERT_TRUE(position.ok() && size.ok());
    const Point origin = std::get<Point>(*position.value);
    const Size extent = std::get<Size>(*size.value);
    // Both results start out as failures, so they are well defined before the loop's first
    // assignment.
    AXResult<AXElement> hit{axstatus::noValue, std::nullopt};
    AXResult<AttributeValue> focusedApp{axstatus::noValue, std::nullopt};
    // A window of the suite's other applications that maps late takes the
    // focus; the entry is raised again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_EQ(accessibility_->performAction(window, "AXRaise"), axstatus::success);
        ASSERT_TRUE(waitUntil([&] { return text(*accessibility_, app, "AXFrontmost") == "true"; }, 5s));
        // Aims at the middle of the button, where a hit on the window or on a container around it
        // would mean the search stopped too early.
        hit = accessibility_->copyElementAtPosition(accessibility_->createSystemWide(),
                                                     static_cast<float>(origin.x + extent.width / 2),
                                                     static_cast<float>(origin.y + extent.height / 2));
        focusedApp = accessibility_->copyAttributeValue(accessibility_->createSystemWide(), "AXFocusedApplication");
        // Stops as soon as both answers are right. After five attempts the last results go to the
        // checks below, which report what was wrong.
        if (hit.ok() && *hit.value == button && focusedApp.ok() && std::get<AXElement>(*focusedApp.value) == app) break;
    }
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ(*hit.value, button);
    ASSERT_TRUE(focusedApp.ok());
    EXPECT_EQ(std::get<AXElement>(*focusedApp.value), app);
    // Outside every window there is nothing.
    EXPECT_FALSE(accessibility_->copyElementAtPosition(accessibility_->createSystemWide(), -50, -50).ok());
}

TEST_F(AtspiDesktop, HungApplicationFailsWithinTheBoundAndRecovers) {
    // Starts an application of its own, as stopping a shared one would disturb the other tests.
    const int pid = desktop_->launchAccessible({"zenity", "--info", "--title=Stopped", "--text=Stop me"});
    const AXElement app = application(pid);
    // SIGSTOP leaves the process and its bus connection in place but keeps it from answering,
    // which is how a hung application looks from outside.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Without this, copies read while the application was being found could answer the calls
    // below.
    accessibility_->invalidate();
    const auto start = std::chrono::steady_clock::now();
    // A whole request's worth of reads costs one timeout, not one per read.
    for (const char* attribute : {"AXWindows", "AXFocusedWindow", "AXFocusedUIElement", "AXTitle", "AXChildren"}) {
        EXPECT_FALSE(accessibility_->copyAttributeValue(app, attribute).ok()) << attribute;
    }
    // The checks made while the process is stopped are EXPECTs, so a failed one doesn't end the
    // test before SIGCONT.
    EXPECT_FALSE(accessibility_->copyActionNames(app).ok());
    const auto took = std::chrono::steady_clock::now() - start;
    // Six calls have been made by now. Waiting out a timeout of its own for each would add up, and
    // the bound of 1.5 seconds is there to catch that.
    EXPECT_LT(took, 1500ms);
    // Told apart from an application that is not there: the request names it as not responding.
    EXPECT_EQ(accessibility_->copyAttributeValue(app, "AXRole").status, axstatus::cannotComplete);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // The title is read only once, without polling, so this pause has to be over before the client
    // is expected to reach the application again.
    std::this_thread::sleep_for(AtspiBus::unresponsivePause);
    EXPECT_EQ(text(*accessibility_, app, "AXTitle"), "zenity");
}

TEST_F(AtspiDesktop, ApplicationThatQuitsFailsCleanly) {
    const int pid = desktop_->launchAccessible({"zenity", "--info", "--title=Leaving", "--text=Bye"});
    // Both elements must be fetched while the application still runs, because the test is about
    // holding elements that outlive their process.
    const AXElement window = element(pid, "AXWindow", "Leaving");
    const AXElement button = element(pid, "AXButton", "OK");
    desktop_->kill(pid);
    // Drops the copies, so an answer can't come from what was read before the process ended.
    accessibility_->invalidate();
    EXPECT_FALSE(accessibility_->copyAttributeValue(window, "AXTitle").ok());
    // Gone, not busy: nothing would come of waiting for it.
    EXPECT_NE(accessibility_->copyAttributeValue(window, "AXRole").status, axstatus::cannotComplete);
    // Listing, acting and setting must all report an error as well, so no kind of call mistakes a
    // vanished element for a working one.
    EXPECT_FALSE(accessibility_->copyAttributeNames(button).ok());
    EXPECT_NE(accessibility_->performAction(button, "AXPress"), axstatus::success);
    EXPECT_NE(accessibility_->setAttributeValue(button, "AXFocused", true), axstatus::success);
    // A process without an accessible application still has an element.
    const AXElement gone = accessibility_->createApplication(pid);
    // The process id is still answered, although the process is gone and reading the element's
    // attributes fails.
    EXPECT_EQ(accessibility_->getPid(gone).value, pid);
    EXPECT_FALSE(accessibility_->copyAttributeValue(gone, "AXWindows").ok());
    EXPECT_NE(accessibility_->copyAttributeValue(gone, "AXRole").status, axstatus::cannotComplete);
    EXPECT_NE(accessibility_->setAttributeValue(gone, "AXManualAccessibility", true), axstatus::success);
}

} // namespace
} // namespace quillonix::platform::linux_desktop
