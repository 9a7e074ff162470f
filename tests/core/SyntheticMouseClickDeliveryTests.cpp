/*
 * Checks the delivery of a synthetic mouse click as a fixed order of platform calls. The steps are
 * one move and then a down and an up for each press, and deliver asks who would receive the click
 * before and after each press, giving up once the answer is not the target. Desktop stands in for
 * the platform and writes the calls and event releases into one log, which the tests compare
 * whole. Smaller tests cover the step list, click states, the choice of a window and the wording
 * of a failure.
 */
#include "QuillonixComputerUseMacOSCore/SyntheticMouseClickDelivery.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace delivery = quillonix::core::SyntheticMouseClickDelivery;
using delivery::ButtonDown;
using delivery::ButtonUp;
using delivery::FenceFailure;
using delivery::Move;
using delivery::Recipient;
using delivery::Step;

namespace {

// Gives the log its step names, such as "down2" for the second press. Whatever is neither a down
// nor an up is named "move", so a further kind of Step would need its own branch here.
std::string name(const Step& step) {
    if (const auto* down = std::get_if<ButtonDown>(&step)) {
        return "down" + std::to_string(down->pressIndex);
    }
    if (const auto* up = std::get_if<ButtonUp>(&step)) {
        return "up" + std::to_string(up->pressIndex);
    }
    return "move";
}

// Writes a recipient as owner and window, for example "4242/77", and an empty one as "none".
std::string name(const std::optional<Recipient>& recipient) {
    return recipient ? std::to_string(recipient->ownerPID) + "/" + std::to_string(recipient->windowID) : "none";
}

// An event that logs its own release, so the log shows when deliver lets go
// of each one (before or after the next platform call).
struct Event {
    std::string label;
    // Shared with Desktop because the destructor still writes to it after the event has been
    // handed over to deliver.
    std::shared_ptr<std::vector<std::string>> log;

    Event(std::string label, std::shared_ptr<std::vector<std::string>> log)
        : label(std::move(label)), log(std::move(log)) {}
    // A copy would log a second release for the same label and spoil the comparison of logs.
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { log->push_back("release " + label); }
};

// The recipient that the clicks are meant for, and the answer of a probe that has no scripted one.
const Recipient target{4242, 77};

// Plays the platform for one delivery: answers the recipient probes from a
// script (missing entries answer the target), fails makeEvent for one step if
// asked, and records every call as one string.
struct Desktop {
    // Answers are used in order, one per probe. An entry of nullopt means that nobody has the
    // focus, which is not the same as a missing entry.
    std::vector<std::optional<Recipient>> probeAnswers;
    // Compared with the whole step, press number included, so ButtonUp{2} lets the first press go
    // through and fails in the second.
    std::optional<Step> failingStep;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    // Index of the next answer in the script. It is not reset, so each delivery needs a new
    // Desktop.
    std::size_t probes = 0;

    // Turns a FenceFailure into a return value, with nullopt for a complete delivery. The
    // runtime_error thrown by the failing step is not caught here and reaches the caller, which
    // the test of event creation relies on.
    std::optional<FenceFailure> deliver(std::int64_t clickCount) {
        try {
            // With unique_ptr as the event type, deliver owns each event, and the moment it drops
            // one appears in the log as a release line.
            delivery::deliver<std::unique_ptr<Event>>(
                clickCount, target,
                [&]() -> std::optional<Recipient> {
                    const std::optional<Recipient> answer =
                        probes < probeAnswers.size() ? probeAnswers[probes] : std::optional<Recipient>(target);
                    ++probes;
                    log->push_back("probe " + name(answer));
                    return answer;
                },
                [&](const Step& step) {
                    // The failure is logged before the throw, so the log ends with the call that
                    // failed, followed only by the releases that unwinding causes.
                    if (failingStep && *failingStep == step) {
                        log->push_back("make " + name(step) + " fails");
                        throw std::runtime_error("no event for " + name(step));
                    }
                    log->push_back("make " + name(step));
                    return std::make_unique<Event>(name(step), log);
                },
                [&](const std::unique_ptr<Event>& event) { log->push_back("post " + event->label); },
                [&](std::chrono::microseconds pause) { log->push_back("pause " + std::to_string(pause.count())); });
        } catch (const FenceFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }
};

using Log = std::vector<std::string>;

// The move event is released before the pause, so it is not held while the pointer settles or
// while the first probe runs.
const Log moveThenFirstProbe = {"make move", "post move", "release move", "pause 50000", "probe 4242/77"};

// The expected log of one press. The up event is made before the down is posted, so that a failure
// to make it cannot leave the button held down. Both events live until the up is posted and are
// then released in reverse order of creation.
Log press(int i) {
    const std::string n = std::to_string(i);
    return {"make down" + n, "make up" + n, "post down" + n, "pause 50000", "post up" + n, "release up" + n,
            "release down" + n};
}

// Joins parts of a log in order. A part may be a named Log or a list written in place.
Log concat(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

TEST(SyntheticMouseClickDelivery, StepsLimitThePressCountToOneThroughThree) {
    // Counts below one give a single press and counts above three give three. The 64-bit extremes
    // matter: INT64_MAX cut down to 32 bits would be -1 and would wrongly come out as a single
    // press.
    const std::vector<Step> single = {Move{}, ButtonDown{1}, ButtonUp{1}};
    const std::vector<Step> triple = {Move{}, ButtonDown{1}, ButtonUp{1}, ButtonDown{2},
                                      ButtonUp{2}, ButtonDown{3}, ButtonUp{3}};
    struct Case { std::int64_t clickCount; std::vector<Step> steps; };
    const Case cases[] = {
        {INT64_MIN, single},
        {-1, single},
        {0, single},
        {1, single},
        {2, {Move{}, ButtonDown{1}, ButtonUp{1}, ButtonDown{2}, ButtonUp{2}}},
        {3, triple},
        {5, triple},
        {INT64_MAX, triple},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delivery::steps(c.clickCount), c.steps) << "clickCount " << c.clickCount;
    }
    EXPECT_EQ(delivery::maxClickCount, 3);
    // The expected logs spell this number out as "pause 50000", so a change to the constant must
    // be carried into them.
    EXPECT_EQ(delivery::interEventPauseMicroseconds, 50'000);
}

TEST(SyntheticMouseClickDelivery, ClickStateIsThePressNumber) {
    EXPECT_EQ(delivery::clickState(Move{}), std::nullopt);
    EXPECT_EQ(delivery::clickState(ButtonDown{1}), 1);
    EXPECT_EQ(delivery::clickState(ButtonUp{2}), 2);
    EXPECT_EQ(delivery::clickState(ButtonDown{3}), 3);
    // Steps of different kinds are different even with the same press number.
    EXPECT_NE(Step(ButtonDown{1}), Step(ButtonUp{1}));
    EXPECT_EQ(Step(ButtonUp{2}), Step(ButtonUp{2}));
}

TEST(SyntheticMouseClickDelivery, UniqueWindowCandidateNeedsExactlyOneMatch) {
    // The defaulted comparison covers both members, so a result with the right width but the wrong
    // id would fail.
    struct Window { std::uint32_t id; int width; bool operator==(const Window&) const = default; };
    const std::vector<Window> windows = {{1, 800}, {2, 640}, {3, 800}, {4, 1024}};
    const auto widthIs = [](int width) { return [width](const Window& w) { return w.width == width; }; };
    EXPECT_EQ(delivery::uniqueWindowCandidate(windows, widthIs(640)), (Window{2, 640}));
    EXPECT_EQ(delivery::uniqueWindowCandidate(windows, widthIs(1024)), (Window{4, 1024}));
    // Windows 1 and 3 both have this width. An ambiguous match gives nothing, not the first hit.
    EXPECT_EQ(delivery::uniqueWindowCandidate(windows, widthIs(800)), std::nullopt);
    EXPECT_EQ(delivery::uniqueWindowCandidate(windows, widthIs(1)), std::nullopt);
    EXPECT_EQ(delivery::uniqueWindowCandidate(std::vector<Window>{}, widthIs(800)), std::nullopt);

    std::vector<std::uint32_t> visited;
    // The only match is the last window, and the record shows that the predicate sees each window
    // once and in order on the way to it.
    delivery::uniqueWindowCandidate(windows, [&](const Window& w) {
        visited.push_back(w.id);
        return w.width == 1024;
    });
    EXPECT_EQ(visited, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(SyntheticMouseClickDelivery, CompleteClicksProbeBeforeAndAfterEveryPress) {
    struct Case { std::int64_t clickCount; Log log; };
    const Log afterPress = {"probe 4242/77", "pause 50000"};
    // Between two presses the recipient is probed twice, once right after the press and again
    // after the pause, since the focus may move in the meantime. A double click therefore takes
    // four probes and a triple click six.
    const Log beforeNext = {"probe 4242/77"};
    // Counts 0 and 7 run as one and three presses, so the limits also hold in deliver and not just
    // in steps.
    const Case cases[] = {
        {1, concat({moveThenFirstProbe, press(1), afterPress})},
        {0, concat({moveThenFirstProbe, press(1), afterPress})},
        {2, concat({moveThenFirstProbe, press(1), afterPress, beforeNext, press(2), afterPress})},
        {7, concat({moveThenFirstProbe, press(1), afterPress, beforeNext, press(2), afterPress, beforeNext,
                    press(3), afterPress})},
    };
    for (const Case& c : cases) {
        Desktop desktop;
        EXPECT_EQ(desktop.deliver(c.clickCount), std::nullopt) << "clickCount " << c.clickCount;
        EXPECT_EQ(*desktop.log, c.log) << "clickCount " << c.clickCount;
    }
}

TEST(SyntheticMouseClickDelivery, FenceAbortsAsSoonAsTheRecipientIsNotTheTarget) {
    const Recipient other{999, 5};
    // Same process as the target but a different window, so a check of the process alone would
    // miss it.
    const Recipient otherWindow{4242, 78};
    struct Case {
        const char* what;
        std::int64_t clickCount;
        std::vector<std::optional<Recipient>> probeAnswers;
        // Holds the target, the recipient found instead, and the number of presses already posted.
        // That number does not grow between presses: a failing second probe, just after press 1,
        // and a failing third one, just before press 2, both report 1.
        FenceFailure failure;
        Log log;
    };
    // Each log ends with the probe that failed. No pause, event or further probe may follow it.
    const Case cases[] = {
        {"nobody before the first press", 1, {std::nullopt},
         {target, std::nullopt, 0},
         {"make move", "post move", "release move", "pause 50000", "probe none"}},
        {"another app before the first press", 2, {other},
         {target, other, 0},
         {"make move", "post move", "release move", "pause 50000", "probe 999/5"}},
        {"another window of the target after the first press", 2, {target, otherWindow},
         {target, otherWindow, 1},
         concat({moveThenFirstProbe, press(1), {"probe 4242/78"}})},
        {"nobody after the first press", 2, {target, std::nullopt},
         {target, std::nullopt, 1},
         concat({moveThenFirstProbe, press(1), {"probe none"}})},
        {"nobody before the second press", 2, {target, target, std::nullopt},
         {target, std::nullopt, 1},
         concat({moveThenFirstProbe, press(1), {"probe 4242/77", "pause 50000", "probe none"}})},
        {"another app before the second press", 3, {target, target, other},
         {target, other, 1},
         concat({moveThenFirstProbe, press(1), {"probe 4242/77", "pause 50000", "probe 999/5"}})},
        {"another app after the last press", 3, {target, target, target, target, target, other},
         {target, other, 3},
         concat({moveThenFirstProbe, press(1), {"probe 4242/77", "pause 50000", "probe 4242/77"}, press(2),
                 {"probe 4242/77", "pause 50000", "probe 4242/77"}, press(3), {"probe 999/5"}})},
    };
    for (const Case& c : cases) {
        Desktop desktop;
        desktop.probeAnswers = c.probeAnswers;
        EXPECT_EQ(desktop.deliver(c.clickCount), c.failure) << c.what;
        EXPECT_EQ(*desktop.log, c.log) << c.what;
    }
}

// No log here contains a posted down without its up. When making an up fails, the down made before
// it is released without having been posted.
TEST(SyntheticMouseClickDelivery, EventCreationErrorsEndTheDeliveryBeforeAHalfPress) {
    struct Case { std::int64_t clickCount; Step failing; Log log; };
    const Case cases[] = {
        {1, Move{}, {"make move fails"}},
        {1, ButtonDown{1}, concat({moveThenFirstProbe, {"make down1 fails"}})},
        {1, ButtonUp{1}, concat({moveThenFirstProbe, {"make down1", "make up1 fails", "release down1"}})},
        {2, ButtonUp{2},
         concat({moveThenFirstProbe, press(1), {"probe 4242/77", "pause 50000", "probe 4242/77", "make down2",
                                                "make up2 fails", "release down2"}})},
    };
    for (const Case& c : cases) {
        Desktop desktop;
        desktop.failingStep = c.failing;
        // The exception unwinds through deliver before the log is read, so the release of the
        // unposted down is already in it.
        EXPECT_THROW(desktop.deliver(c.clickCount), std::runtime_error) << name(c.failing);
        EXPECT_EQ(*desktop.log, c.log) << name(c.failing);
    }
}

TEST(SyntheticMouseClickDelivery, FenceFailureMessagesSayWhetherPressesMayHaveLanded) {
    // With 0 presses the message advises bringing the window forward and retrying; from 1 on it
    // asks for the state to be verified first, because a blind retry could click twice. The row
    // with pid -1 and window 4294967295 checks that the first is printed as signed and the second
    // as unsigned.
    struct Case { FenceFailure failure; const char* message; };
    const Case cases[] = {
        {{target, std::nullopt, 0},
         "coordinate click aborted because target pid 4242 window 77 is no longer the focused topmost recipient "
         "(current: no focused window); bring the target window forward, run get-app-state again, and retry"},
        {{target, Recipient{-1, 4294967295u}, 0},
         "coordinate click aborted because target pid 4242 window 77 is no longer the focused topmost recipient "
         "(current: pid -1 window 4294967295); bring the target window forward, run get-app-state again, and retry"},
        {{target, Recipient{999, 5}, 1},
         "coordinate click aborted because target pid 4242 window 77 is no longer the focused topmost recipient "
         "(current: pid 999 window 5); 1 press(es) may already have been delivered; run get-app-state and verify "
         "state before retrying"},
        {{target, std::nullopt, 3},
         "coordinate click aborted because target pid 4242 window 77 is no longer the focused topmost recipient "
         "(current: no focused window); 3 press(es) may already have been delivered; run get-app-state and verify "
         "state before retrying"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delivery::fenceFailureMessage(c.failure), c.message);
    }
}
