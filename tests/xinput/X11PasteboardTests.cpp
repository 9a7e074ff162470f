// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "TestDisplayClient.h"
#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11ClipboardKeeper.h"
#include "platform/linux/x11/X11ClipboardOwner.h"
#include "platform/linux/x11/X11ClipboardPrimaryGuard.h"
#include "platform/linux/x11/X11ClipboardReader.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11WindowOwner.h"
#include "platform/linux/x11/XTestEvents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::TestDisplayClient;
using testing::ThrowawayDesktop;

std::vector<std::uint8_t> bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Well above the size owners switch to INCR at.
std::vector<std::uint8_t> largeImage() {
    // 716,813 bytes. The odd size leaves a shorter last piece for an even piece size, so a
    // transfer that rounds its length is noticed.
    std::vector<std::uint8_t> data(700 * 1024 + 13);
    // The fixed seed gives the same bytes on each run, and random content makes a lost, repeated
    // or swapped piece show in the comparison.
    std::mt19937 random(42);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    return data;
}

// Gives each test a desktop of its own, so that the clipboard state of one cannot reach the next.
// client_ is a plain connection independent of the classes under test, used to see what the X
// server itself says.
class X11PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = std::make_unique<ThrowawayDesktop>();
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which therefore has to cope with a client_ that was never made.
        ASSERT_FALSE(desktop_->display().empty()) << desktop_->failure();
        client_ = std::make_unique<TestDisplayClient>(desktop_->display());
        ASSERT_TRUE(client_->display);
    }

    void TearDown() override {
        // The client closes its connection while the server is still there; Xlib ends the whole
        // process when it finds a connection broken.
        client_.reset();
        desktop_.reset();
    }

    Window clipboardOwner() const { return XGetSelectionOwner(client_->display, client_->atom("CLIPBOARD")); }

    std::unique_ptr<ThrowawayDesktop> desktop_;
    std::unique_ptr<TestDisplayClient> client_;
};

TEST_F(X11PasteboardTest, SavesSetsAndRestoresEveryTargetOfAnotherOwner) {
    // Another application owns the clipboard with text, markup, a large
    // image and an empty target.
    X11ClipboardOwner application(X11Connection::open(desktop_->display()));
    const std::vector<std::uint8_t> image = largeImage();
    ASSERT_TRUE(application.serve({{"UTF8_STRING", bytes("héllo 😀")},
                                   {"text/html", bytes("<b>héllo</b>")},
                                   {"image/png", image},
                                   {"application/x-empty", bytes("")}}));

    X11Pasteboard pasteboard(desktop_->display());
    X11Pasteboard otherReader(desktop_->display());
    const std::vector<PasteboardItem> saved = pasteboard.items();
    // UTF8_STRING comes back under pasteboardTypeString and the other targets keep their names.
    // The empty target has to survive as an entry with no bytes, not vanish.
    const std::vector<PasteboardItem> expected = {PasteboardItem{{
        {pasteboardTypeString, bytes("héllo 😀")},
        {"text/html", bytes("<b>héllo</b>")},
        {"image/png", image},
        {"application/x-empty", bytes("")},
    }}};
    EXPECT_EQ(saved, expected);

    pasteboard.clearContents();
    EXPECT_EQ(clipboardOwner(), None);
    EXPECT_TRUE(otherReader.items().empty());
    // The former owner hears of its loss through an event on its own connection, so the change is
    // waited for rather than read at once.
    EXPECT_TRUE(testing::waitUntil([&] { return !application.served(); }, 5s));

    // STRING is Latin-1 by convention and the check mark has no Latin-1 form, so that target is
    // not offered beside the UTF-8 ones.
    ASSERT_TRUE(pasteboard.setString("pasted ✓", pasteboardTypeString));
    EXPECT_EQ(otherReader.items(), (std::vector<PasteboardItem>{PasteboardItem{{
                                       {pasteboardTypeString, bytes("pasted ✓")},
                                       {"text/plain;charset=utf-8", bytes("pasted ✓")},
                                       {"TEXT", bytes("pasted ✓")},
                                   }}}));
    // All of this text fits Latin-1, so STRING joins in with é as the single byte E9, where UTF-8
    // takes two.
    ASSERT_TRUE(pasteboard.setString("café", pasteboardTypeString));
    EXPECT_EQ(otherReader.items(), (std::vector<PasteboardItem>{PasteboardItem{{
                                       {pasteboardTypeString, bytes("café")},
                                       {"text/plain;charset=utf-8", bytes("café")},
                                       {"TEXT", bytes("café")},
                                       {"STRING", bytes("caf\xE9")},
                                   }}}));

    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItems(saved));
    EXPECT_EQ(otherReader.items(), expected);

    pasteboard.clearContents();
    // Writing no items succeeds but must not take ownership: an owner with nothing to give would
    // look different from an empty clipboard.
    EXPECT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(clipboardOwner(), None);
    EXPECT_TRUE(otherReader.items().empty());
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersCostsOneBoundedWait) {
    // A client that takes the clipboard and then never reads its events.
    TestDisplayClient hung(desktop_->display());
    const Window window = XCreateSimpleWindow(hung.display, DefaultRootWindow(hung.display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(hung.display, hung.atom("CLIPBOARD"), window, CurrentTime);
    // Xlib buffers requests. The sync makes sure the server has processed the claim before another
    // connection asks for the owner.
    XSync(hung.display, False);
    ASSERT_EQ(clipboardOwner(), window);

    X11Pasteboard pasteboard(desktop_->display());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pasteboard.items().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, X11Pasteboard::targetWait + 1s);
}

TEST_F(X11PasteboardTest, ARequestorThatStopsTakingPiecesDoesNotHoldTheClipboard) {
    X11Pasteboard pasteboard(desktop_->display());
    const std::vector<std::uint8_t> image = largeImage();
    // Large enough to go out in pieces, where the owner may send the next only after the requestor
    // has deleted the last.
    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem{{{"image/png", image}}}}));

    // This requestor asks for the image and never deletes the first piece.
    TestDisplayClient stalled(desktop_->display());
    const Window window = XCreateSimpleWindow(stalled.display, DefaultRootWindow(stalled.display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(stalled.display, stalled.atom("CLIPBOARD"), stalled.atom("image/png"), stalled.atom("DATA"),
                      window, CurrentTime);
    // Gets the request to the server ahead of the reader's, so that the stalled transfer has
    // already been asked for when the reader comes.
    XSync(stalled.display, False);

    X11Pasteboard reader(desktop_->display());
    EXPECT_EQ(reader.items(), (std::vector<PasteboardItem>{PasteboardItem{{{"image/png", image}}}}));
    // The requestor's window now goes away in the middle of its transfer. The owner may meet
    // errors for a window that no longer exists and must still serve the second read.
    XDestroyWindow(stalled.display, window);
    XSync(stalled.display, False);
    EXPECT_EQ(reader.items(), (std::vector<PasteboardItem>{PasteboardItem{{{"image/png", image}}}}));
}

TEST_F(X11PasteboardTest, UnknownTargetsAreRefused) {
    X11Pasteboard pasteboard(desktop_->display());
    ASSERT_TRUE(pasteboard.setString("text", pasteboardTypeString));
    const Window window = XCreateSimpleWindow(client_->display, DefaultRootWindow(client_->display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(client_->display, client_->atom("CLIPBOARD"), client_->atom("image/png"), client_->atom("DATA"),
                      window, CurrentTime);
    XEvent event{};
    ASSERT_TRUE(testing::waitUntil(
        [&] { return XCheckTypedWindowEvent(client_->display, window, SelectionNotify, &event); }, 5s));
    EXPECT_EQ(event.xselection.target, client_->atom("image/png"));
    // A refusal is an answer with property None, which lets the requestor stop at once instead of
    // waiting for a timeout.
    EXPECT_EQ(event.xselection.property, None);
}

// A reader that reads the text as soon as the clipboard changes hands and
// again when it pastes, as Chromium does, gets the text both times: the
// wait ends only once the reader has gone quiet.
TEST_F(X11PasteboardTest, AReaderThatReadsAgainIsWaitedFor) {
    X11Pasteboard pasteboard(desktop_->display());
    ASSERT_TRUE(pasteboard.setString("pasted", pasteboardTypeString));
    std::atomic<int> reads{0};
    std::thread reader([&] {
        X11ClipboardReader application(X11Connection::open(desktop_->display()));
        for (int read = 0; read < 2; ++read) {
            // Half the quiet time after the first read, so the second falls inside the span in
            // which the wait must still go on.
            if (read > 0) std::this_thread::sleep_for(X11ClipboardOwner::readerQuiet / 2);
            const auto targets = application.read(1s, 5s);
            if (targets && !targets->empty()) ++reads;
        }
    });
    // The reader is a thread of this process, so its pid is ours. These checks are EXPECT and not
    // ASSERT because returning before the join would destroy a running std::thread, which ends the
    // process.
    EXPECT_EQ(pasteboard.waitForReadBy(::getpid(), 10s), true);
    EXPECT_EQ(reads.load(), 2);
    reader.join();
}

// A process that has ended, reaped or not.
bool processGone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The line reads pid, name in parentheses, then the state. A name may itself hold a
    // parenthesis and a space, as in 812 (a) b) Z, so the last match is the one before the state.
    const auto state = line.rfind(") ");
    // Z is a zombie: ended, but not yet collected by its parent.
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

// The process behind the clipboard's owner window.
std::optional<int> clipboardOwnerPid(const std::string& display) {
    auto connection = X11Connection::open(display);
    const auto lock = connection->lock();
    const Window owner = XGetSelectionOwner(connection->display(), connection->atom("CLIPBOARD"));
    if (owner == None) return std::nullopt;
    return windowOwnerPid(*connection, owner);
}

// A desktop clipboard manager as the convention describes one: it owns
// CLIPBOARD_MANAGER, and when an owner that is going away asks it to
// SAVE_TARGETS it copies the clipboard, serves the copy and answers.
class ClipboardManager {
public:
    explicit ClipboardManager(const std::string& display)
        : client_(display), reader_(display), store_(display) {
        window_ = XCreateSimpleWindow(client_.display, DefaultRootWindow(client_.display), 0, 0, 1, 1, 0, 0, 0);
        // Taken and synced before the constructor returns, so an agent that leaves later is sure
        // to find a manager.
        XSetSelectionOwner(client_.display, client_.atom("CLIPBOARD_MANAGER"), window_, CurrentTime);
        XSync(client_.display, False);
        // Started last: from here on client_ and window_ belong to the thread, and no Xlib call on
        // that connection comes from anywhere else until the join.
        thread_ = std::thread([this] { run(); });
    }
    ~ClipboardManager() {
        stopping_ = true;
        thread_.join();
    }
    int saves() const { return saves_; }

private:
    void run() {
        while (!stopping_) {
            // XNextEvent would block on an empty queue and never see stopping_, so the loop polls
            // and the destructor's join ends soon after the flag is set.
            if (XPending(client_.display) == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent event;
            XNextEvent(client_.display, &event);
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None says refused. It is replaced only after the copy is made, so unknown targets,
            // an empty clipboard and a failed write are answered as refusals.
            reply.xselection.property = None;
            if (request.target == client_.atom("SAVE_TARGETS")) {
                // The copy is read from the leaving owner and then served by store_, which takes
                // CLIPBOARD. The reply comes after both, because the owner may go as soon as it
                // has the answer.
                const std::vector<PasteboardItem> copied = reader_.items();
                if (!copied.empty() && store_.writeItems(copied)) {
                    reply.xselection.property = request.property;
                    ++saves_;
                }
            }
            XSendEvent(client_.display, request.requestor, False, NoEventMask, &reply);
            XFlush(client_.display);
        }
    }

    TestDisplayClient client_;
    X11Pasteboard reader_;
    X11Pasteboard store_;
    Window window_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> saves_{0};
    std::thread thread_;
};

// What the user had copied, taken and put back by a paste of ours: the
// agent now serves it.
std::vector<PasteboardItem> pasteOver(X11Pasteboard& agent) {
    const std::vector<PasteboardItem> saved = agent.items();
    agent.clearContents();
    EXPECT_TRUE(agent.setString("pasted", pasteboardTypeString));
    agent.clearContents();
    EXPECT_TRUE(agent.writeItems(saved));
    return saved;
}

TEST_F(X11PasteboardTest, WhatTheUserCopiedOutlivesUsInTheKeeperUntilAnotherClientCopies) {
    const std::vector<std::uint8_t> image = largeImage();
    const std::vector<PasteboardItem> userClipboard = {PasteboardItem{{
        {pasteboardTypeString, bytes("kept ✓")},
        {"text/html", bytes("<i>kept</i>")},
        {"image/png", image},
    }}};
    {
        // Both owners in this process are gone when the block ends, so what is read afterwards can
        // only come from the keeper.
        X11Pasteboard application(desktop_->display());
        ASSERT_TRUE(application.writeItems(userClipboard));
        X11Pasteboard agent(desktop_->display(), QUILLONIX_CLIPBOARD_KEEPER_EXECUTABLE);
        EXPECT_EQ(pasteOver(agent), userClipboard);
        agent.keepContentsAfterExit();
    }
    const std::optional<int> keeper = clipboardOwnerPid(desktop_->display());
    ASSERT_TRUE(keeper);
    EXPECT_NE(*keeper, ::getpid());
    // Goes also when an assertion ends the test early.
    const std::shared_ptr<void> stopKeeper(nullptr, [pid = *keeper](void*) { ::kill(pid, SIGKILL); });

    X11Pasteboard reader(desktop_->display());
    EXPECT_EQ(reader.items(), userClipboard);

    // Someone copies: the keeper lets go and ends.
    const Window copier = XCreateSimpleWindow(client_->display, DefaultRootWindow(client_->display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(client_->display, client_->atom("CLIPBOARD"), copier, CurrentTime);
    XSync(client_->display, False);
    EXPECT_TRUE(testing::waitUntil([&] { return processGone(*keeper); }, 5s));
    EXPECT_EQ(clipboardOwner(), copier);
}

TEST_F(X11PasteboardTest, AClipboardManagerTakesWhatTheUserCopiedAndNoKeeperStarts) {
    ClipboardManager manager(desktop_->display());
    const std::vector<PasteboardItem> userClipboard = {
        PasteboardItem{{{pasteboardTypeString, bytes("managed ✓")}, {"image/png", largeImage()}}}};
    {
        X11Pasteboard application(desktop_->display());
        ASSERT_TRUE(application.writeItems(userClipboard));
        // No keeper could start: its executable does not exist.
        X11Pasteboard agent(desktop_->display(), "/nonexistent/quillonix-clipboard-keeper");
        pasteOver(agent);
        agent.keepContentsAfterExit();
    }
    EXPECT_EQ(manager.saves(), 1);
    // The manager's store_ lives in this process, and application and agent are gone, so our own
    // pid means that the manager serves the clipboard.
    EXPECT_EQ(clipboardOwnerPid(desktop_->display()), ::getpid());
    X11Pasteboard reader(desktop_->display());
    EXPECT_EQ(reader.items(), userClipboard);
}

TEST_F(X11PasteboardTest, NothingIsKeptWhenWeHoldNothingOrAnotherClientCopiedSince) {
    X11Pasteboard application(desktop_->display());
    {
        X11Pasteboard agent(desktop_->display(), QUILLONIX_CLIPBOARD_KEEPER_EXECUTABLE);
        // First call: the agent owns nothing yet. The second comes after it owned the clipboard
        // and lost it to application; neither may start a keeper that takes over.
        agent.keepContentsAfterExit();
        ASSERT_TRUE(agent.setString("ours", pasteboardTypeString));
        ASSERT_TRUE(application.writeItems({PasteboardItem{{{"text/html", bytes("theirs")}}}}));
        agent.keepContentsAfterExit();
    }
    EXPECT_EQ(clipboardOwnerPid(desktop_->display()), ::getpid());
    X11Pasteboard reader(desktop_->display());
    EXPECT_EQ(reader.items(), (std::vector<PasteboardItem>{PasteboardItem{{{"text/html", bytes("theirs")}}}}));
}

// What PRIMARY converts to as text now; nothing without owner, empty when
// its owner gives no text.
std::optional<std::string> primaryText(const std::string& display) {
    X11ClipboardReader reader(X11Connection::open(display), "PRIMARY");
    const auto targets = reader.read(500ms, 1s);
    if (!targets) return std::nullopt;
    for (const X11ClipboardTarget& target : *targets) {
        if (target.name == "UTF8_STRING" && target.data) return std::string(target.data->begin(), target.data->end());
    }
    return std::string();
}

// The password field's application is this process unless the guard is
// told of another; `application` takes PRIMARY as a browser does on
// select-all.
TEST_F(X11PasteboardTest, PrimaryIsPutBackWhenTheFieldsApplicationTakesItAndLeftToAnyoneElse) {
    // How long the guard goes on watching after end(); the sleeps of watch + 200ms reach past it.
    constexpr auto watch = 300ms;
    X11ClipboardPrimaryGuard guard(desktop_->display(), watch);
    X11ClipboardOwner user(X11Connection::open(desktop_->display()), "PRIMARY");
    X11ClipboardOwner application(X11Connection::open(desktop_->display()), "PRIMARY");
    const std::vector<X11ClipboardTarget> secret = {{"UTF8_STRING", bytes("hunter2")}};
    const Atom primary = client_->atom("PRIMARY");

    // Taken back with what the user had selected, also when taken again late.
    ASSERT_TRUE(user.serve({{"UTF8_STRING", bytes("selected ✓")}, {"text/html", bytes("<b>selected</b>")}}));
    // Comes after the user's selection, because that is what has to be put back. application runs
    // in this process, so naming our pid makes it the field's application.
    ASSERT_TRUE(guard.begin(::getpid()));
    ASSERT_TRUE(application.serve(secret));
    EXPECT_TRUE(testing::waitUntil([&] { return primaryText(desktop_->display()) == "selected ✓"; }, 2s));
    guard.end();
    // end() has been called but the watch still runs, so this late claim has to be undone as well.
    ASSERT_TRUE(application.serve(secret));
    EXPECT_TRUE(testing::waitUntil([&] { return primaryText(desktop_->display()) == "selected ✓"; }, 2s));
    std::this_thread::sleep_for(watch + 200ms);
    EXPECT_EQ(primaryText(desktop_->display()), "selected ✓");

    // Nothing was selected: nothing to paste meanwhile, and no owner after.
    ASSERT_TRUE(user.serve({{"UTF8_STRING", bytes("x")}}));
    ASSERT_TRUE(user.clear());
    ASSERT_TRUE(guard.begin(::getpid()));
    ASSERT_TRUE(application.serve(secret));
    // An empty string and not nullopt: somebody owns PRIMARY and gives no text, so the secret
    // cannot be pasted meanwhile. After end() that ownership is dropped too.
    EXPECT_TRUE(testing::waitUntil([&] { return primaryText(desktop_->display()) == ""; }, 2s));
    guard.end();
    EXPECT_TRUE(testing::waitUntil([&] { return XGetSelectionOwner(client_->display, primary) == None; }, 2s));

    // Another process selecting meanwhile is the user: theirs stays.
    ASSERT_TRUE(guard.begin(::getpid() + 1000000));
    ASSERT_TRUE(application.serve({{"UTF8_STRING", bytes("selected elsewhere")}}));
    std::this_thread::sleep_for(200ms);
    guard.end();
    std::this_thread::sleep_for(watch + 200ms);
    EXPECT_EQ(primaryText(desktop_->display()), "selected elsewhere");
    // Equal text could also come from a copy served by the guard; the window shows that
    // application itself is still the owner.
    EXPECT_EQ(XGetSelectionOwner(client_->display, primary), application.window());
}

TEST_F(X11PasteboardTest, APasswordOnTheClipboardIsGivenToItsApplicationAlone) {
    X11Pasteboard agent(desktop_->display());
    X11Pasteboard reader(desktop_->display());
    // Reads the clipboard afresh on each call. nullopt covers both a missing text entry and one
    // whose data was not handed over.
    const auto textOf = [&] {
        std::optional<std::string> text;
        for (const PasteboardItem& item : reader.items()) {
            for (const PasteboardEntry& entry : item.entries) {
                if (entry.type == pasteboardTypeString && entry.data) text = std::string(entry.data->begin(), entry.data->end());
            }
        }
        return text;
    };
    // Agent and reader are both in this process, so the pid named here decides alone whether the
    // reader counts as the password's application.
    ASSERT_TRUE(agent.setStringFor("hunter2 ✓", ::getpid() + 1000000));
    EXPECT_EQ(textOf(), std::nullopt);
    ASSERT_TRUE(agent.setStringFor("hunter2 ✓", ::getpid()));
    EXPECT_EQ(textOf(), "hunter2 ✓");
    // What is put back afterwards is everyone's again.
    ASSERT_TRUE(agent.writeItems({PasteboardItem{{{pasteboardTypeString, bytes("the user's")}}}}));
    EXPECT_EQ(textOf(), "the user's");
}

TEST(X11ClipboardKeeperPayload, DecodesOnlyWholeWellFormedEncodings) {
    // Data that is empty and data that is absent are different, and the encoding has to keep them
    // apart.
    const std::vector<X11ClipboardTarget> targets = {
        {"UTF8_STRING", bytes("ü ✓")}, {"application/x-empty", bytes("")}, {"image/png", std::nullopt}};
    const std::vector<std::uint8_t> encoded = clipboardkeeper::encode(targets);
    EXPECT_EQ(clipboardkeeper::decode(encoded), targets);
    EXPECT_EQ(clipboardkeeper::decode(clipboardkeeper::encode({})), std::vector<X11ClipboardTarget>{});
    // Cuts the encoding at each length from 0 up to one byte short; a payload broken off anywhere
    // must be refused, not decoded in part.
    for (std::size_t length = 0; length < encoded.size(); ++length) {
        EXPECT_FALSE(clipboardkeeper::decode({encoded.begin(), encoded.begin() + static_cast<long>(length)}))
            << length;
    }
    std::vector<std::uint8_t> trailing = encoded;
    trailing.push_back(0);
    EXPECT_FALSE(clipboardkeeper::decode(trailing));
    // A data length far beyond the bytes that follow.
    std::vector<std::uint8_t> huge = clipboardkeeper::encode({{"A", bytes("x")}});
    // The last byte is the data x, and the one before it ends its length. With 0xFF there the
    // length claims at least 255 bytes where one follows.
    huge[huge.size() - 2] = 0xFF;
    EXPECT_FALSE(clipboardkeeper::decode(huge));
}

TEST(X11PasteboardWithoutDisplay, HoldsNothingAndTakesNothing) {
    X11Pasteboard pasteboard(":65000");
    EXPECT_TRUE(pasteboard.items().empty());
    EXPECT_FALSE(pasteboard.setString("text", pasteboardTypeString));
    EXPECT_FALSE(pasteboard.writeItems({PasteboardItem{{{pasteboardTypeString, bytes("text")}}}}));
    pasteboard.clearContents();
}

void pressShortcut(Events& events, std::uint16_t keyCode) {
    constexpr std::uint16_t commandKey = 55;
    for (const auto& [code, down] : std::vector<std::pair<std::uint16_t, bool>>{
             {commandKey, true}, {keyCode, true}, {keyCode, false}, {commandKey, false}}) {
        auto event = events.createKeyboardEvent(std::nullopt, code, down);
        ASSERT_TRUE(event);
        // The command flag is on all events but the last: for key 8, {55, down}, {8, down} and {8,
        // up} carry it, and {55, up}, when command is no longer held, carries 0.
        setFlags(*event, code == commandKey && !down ? 0 : eventflags::command);
        events.post(hidEventTap, *event);
    }
}

TEST_F(X11PasteboardTest, CopyAndPasteWithARealApplication) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, and made
    // points into it.
    char pattern[] = "/tmp/quillonix-xinput.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_TRUE(made);
    // Goes also when an assertion ends the test early.
    const std::shared_ptr<const char> removal(made, [](const char* directory) {
        // The error_code form does not throw on a failed removal; an exception leaving a
        // shared_ptr's deleter would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    const std::string output = std::string(made) + "/entry";
    // exec puts zenity in the shell's place, so the pid returned is zenity's own, which
    // waitForReadBy needs below.
    const int zenity = desktop_->launch(
        {"sh", "-c", "exec zenity --title Clipboard --entry --text Name --entry-text 'copied ✓' > '" + output + "'"});
    ASSERT_GT(zenity, 0);
    ASSERT_TRUE(client_->waitForActiveWindow("Clipboard", 20s));
    std::this_thread::sleep_for(300ms);
    XTestEvents events(X11Connection::open(desktop_->display()));
    X11Pasteboard pasteboard(desktop_->display());

    // The entry's text starts selected; command+C copies it.
    pressShortcut(events, 8);  // c
    std::vector<PasteboardItem> copied;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            copied = pasteboard.items();
            return !copied.empty();
        },
        5s));
    ASSERT_EQ(copied.size(), 1u);
    const auto text = std::find_if(copied[0].entries.begin(), copied[0].entries.end(),
                                   [](const PasteboardEntry& entry) { return entry.type == pasteboardTypeString; });
    ASSERT_NE(text, copied[0].entries.end());
    EXPECT_EQ(text->data, bytes("copied ✓"));

    // Ours pastes over everything once the application has fetched it, and
    // the application's copy comes back.
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString("pasted é ✓", pasteboardTypeString));
    pressShortcut(events, 0);  // a
    // Selecting all does not fetch the clipboard, so this wait must time out. A true here would
    // mean that something other than the paste counts as a read.
    EXPECT_EQ(pasteboard.waitForReadBy(zenity, 300ms), false);
    pressShortcut(events, 9);  // v
    EXPECT_EQ(pasteboard.waitForReadBy(zenity, 5s), true);
    // Clearing before the fetch would leave zenity nothing to paste.
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItems(copied));
    EXPECT_EQ(pasteboard.items(), copied);
    for (const bool down : {true, false}) {
        auto event = events.createKeyboardEvent(std::nullopt, 36, down);  // return
        ASSERT_TRUE(event);
        events.post(hidEventTap, *event);
    }
    const auto contents = [&] {
        std::ifstream file(output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // The shell creates the output file at launch, so its existence says nothing; the newline
    // shows that zenity has written the entry.
    testing::waitUntil([&] { return contents().find('\n') != std::string::npos; }, 10s);
    EXPECT_EQ(contents(), "pasted é ✓\n");
}

} // namespace
} // namespace quillonix::platform::linux_desktop
